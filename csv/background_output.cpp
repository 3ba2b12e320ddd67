/*
 * Blocks from handOver queue in due_ and are written in order by a thread of its own. Written
 * buffers return through spare_, and at most kBuffers buffers exist. finish() lets the thread
 * drain the queue and then joins it. The first failed write is kept and wakes any waiting caller.
 */
#include "csv/background_output.h"

#include "files/write_all.h"

#include <utility>

namespace quendal {

BackgroundOutput::BackgroundOutput(int fd) : fd_(fd), thread_([this] { writeBlocks(); }) {}

BackgroundOutput::~BackgroundOutput() { finish(); }

bool BackgroundOutput::handOver(std::string &buffer, std::size_t used) {
  std::unique_lock lock(mutex_);
  if (failed_)
    return false;
  std::string next;
  // A written buffer is reused before a new one is made; once kBuffers exist, the caller waits for
  // the thread to return one.
  if (!spare_.empty() || buffersMade_ == kBuffers) {
    changed_.wait(lock, [&] { return !spare_.empty() || failed_; });
    if (failed_)
      return false;
    next = std::move(spare_.back());
    spare_.pop_back();
  } else {
    ++buffersMade_;
  }
  // A new buffer starts empty, so it is sized like the one handed over.
  next.resize(buffer.size());
  due_.push_back({std::move(buffer), used});
  buffer = std::move(next);
  changed_.notify_all();
  return true;
}

bool BackgroundOutput::finish() {
  {
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable())
    thread_.join();
  return !failed_;
}

int BackgroundOutput::error() const {
  std::lock_guard lock(mutex_);
  return error_ > 0 ? error_ : 0;
}

void BackgroundOutput::writeBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !due_.empty() || ending_; });
    if (due_.empty())
      return; // ending, and all written
    Block block = std::move(due_.front());
    due_.pop_front();
    int error = 0;
    if (!failed_) {
      // The lock is released during the write, so the caller can queue the next block meanwhile.
      // After a failure, blocks are recycled unwritten.
      lock.unlock();
      error = writeAll(fd_, std::string_view(block.bytes.data(), block.used));
      lock.lock();
    }
    if (error != 0 && !failed_) {
      failed_ = true;
      error_ = error;
    }
    spare_.push_back(std::move(block.bytes));
    changed_.notify_all();
  }
}

} // namespace quendal
