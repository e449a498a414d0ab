#include "platform/term/input_drain.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/process/realtime.h"

namespace {
// How soon the thread notices that the queue has room again.
constexpr int kRecheckMs = 20;
}  // namespace

InputDrain::InputDrain(int in_fd) : fd_(in_fd) { thread_ = std::thread([this] { run(); }); }

InputDrain::~InputDrain() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void InputDrain::set_full(bool full) {
  {
    std::lock_guard lock(mu_);
    if (full_ == full) return;
    full_ = full;
  }
  dropping_.store(full);
  cv_.notify_all();
}

void InputDrain::run() {
  leave_realtime();  // never competes with the timing thread
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);  // the program's signals go to its timing thread
  char buf[65536];
  std::unique_lock lock(mu_);
  while (!stop_) {
    cv_.wait(lock, [this] { return stop_ || (full_ && !lost_.load()); });
    if (stop_) break;
    lock.unlock();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kRecheckMs) > 0 && dropping_.load()) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        dropped_.fetch_add(static_cast<uint64_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        lost_.store(true);  // told to the program at its next look at the keys
      }
    }
    lock.lock();
  }
}
