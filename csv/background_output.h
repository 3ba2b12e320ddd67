#pragma once

// Output written by a thread of its own: while the kernel copies one block
// into the file, the next block is formatted. Blocks are handed over whole,
// never copied, and at most a few are in flight, so memory stays constant
// however slowly the output drains.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quendal {

class BackgroundOutput {
public:
  // Writes to the open file descriptor `fd`, which stays open.
  explicit BackgroundOutput(int fd);
  // Writes what is still in flight, as finish() does.
  ~BackgroundOutput();
  BackgroundOutput(const BackgroundOutput &) = delete;
  BackgroundOutput &operator=(const BackgroundOutput &) = delete;

  // Takes the first `used` bytes of `buffer` to be written, and leaves in
  // `buffer` a buffer of the same size to fill next; waits while every
  // buffer is in flight. False once a write has failed: from then on nothing
  // more is written, and what was still in flight is dropped.
  bool handOver(std::string &buffer, std::size_t used);

  // Waits until everything handed over is written; false when a write failed.
  bool finish();

  // The errno of the failed write, 0 when none failed (or it gave no reason).
  int error() const;

private:
  struct Block {
    std::string bytes;
    std::size_t used;
  };

  void writeBlocks();

  static constexpr std::size_t kBuffers = 4;

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> due_;          // handed over, not yet written
  std::vector<std::string> spare_; // written, ready to be filled again
  std::size_t buffersMade_ = 1;    // the caller's buffer counts
  bool ending_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

} // namespace quendal
