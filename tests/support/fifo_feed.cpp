// SPDX-License-Identifier: MIT
#include "support/fifo_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace testsupport {

// Feeds a FIFO from a pull function under one 20-second deadline that bounds both the wait for a
// reader and the writing. feedFifo asks for the next piece only when the current one is fully
// written, and an empty piece ends the feed; once gives its text first and empty pieces after.
void feedFifo(const std::string& fifo, pid_t pid, const std::function<std::string_view()>& produce) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    // A non-blocking open for writing fails while no reader has the FIFO open, hence the retries.
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::string_view piece = produce(); fd >= 0 && !piece.empty() && std::chrono::steady_clock::now() < deadline;) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
    const ssize_t n = write(fd, piece.data(), piece.size());
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) piece.remove_prefix(static_cast<std::size_t>(n));
    if (piece.empty()) piece = produce();
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
  if (fd >= 0) close(fd);
}

std::function<std::string_view()> once(const std::string& content) {
  // Holds content by reference, so the string must outlive the returned function.
  return [&content, done = false]() mutable {
    if (done) return std::string_view();
    done = true;
    return std::string_view(content);
  };
}

}  // namespace testsupport
