/*
 * Loops over write(2) until every byte is out, retrying after EINTR and resuming after a short
 * write.
 */
#include "files/write_all.h"

#include <cerrno>

#include <unistd.h>

namespace quendal {

int writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno != 0 ? errno : -1;
    }
    // A write that takes nothing gives -1, so the loop cannot spin.
    if (written == 0)
      return -1;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

} // namespace quendal
