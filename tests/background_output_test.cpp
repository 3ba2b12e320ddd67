#include "csv/background_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quendal {
namespace {

// More blocks than there are buffers, each partly filled: the file holds the
// filled parts in the order they were handed over, and every buffer handed
// back has the size of the one handed over.
TEST(BackgroundOutput, WritesEveryBlockInOrder) {
  char path[] = "/tmp/background-output-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    BackgroundOutput output(fd);
    std::string buffer(4096, '\0');
    for (int block = 0; block < 40; ++block) {
      const std::size_t used = 1 + static_cast<std::size_t>(block) * 97;
      for (std::size_t i = 0; i < used; ++i)
        buffer[i] = static_cast<char>('a' + (block + static_cast<int>(i)) % 26);
      expected.append(buffer, 0, used);
      ASSERT_TRUE(output.handOver(buffer, used));
      ASSERT_EQ(buffer.size(), 4096u);
    }
    EXPECT_TRUE(output.finish());
    EXPECT_EQ(output.error(), 0);
  }
  ::close(fd);
  std::ifstream file(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  ::unlink(path);
  EXPECT_EQ(written, expected);
}

TEST(BackgroundOutput, AFailedWriteEndsTheOutputWithItsReason) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  BackgroundOutput output(fd);
  std::string buffer(1024, 'x');
  // The failure shows at a later hand-over, once the thread has met it.
  bool refused = false;
  for (int block = 0; block < 10000 && !refused; ++block)
    refused = !output.handOver(buffer, buffer.size());
  EXPECT_TRUE(refused);
  EXPECT_FALSE(output.finish());
  EXPECT_EQ(output.error(), ENOSPC);
  ::close(fd);
}

} // namespace
} // namespace quendal
