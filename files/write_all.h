#pragma once

// Writing bytes to a file descriptor, whole: the one loop over write(2) that
// quendal-decode's output (csv/background_output) and the all-or-nothing file
// writer (file_writing) share. Plain C++, no Qt.

#include <string_view>

namespace quendal {

// Writes all of `bytes` to the open descriptor `fd`, going on after a write
// that the system cut short or a signal interrupted. 0 once everything is
// written; else the errno of the write that failed, or -1 when the system
// took nothing and gave no reason.
int writeAll(int fd, std::string_view bytes) noexcept;

} // namespace quendal
