// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/input_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/process/interrupt.h"
#include "platform/process/realtime.h"
#include "platform/process/wake_pipe.h"

InputReader::InputReader(int in_fd, int wake_fd) : fd_(in_fd), wake_fd_(wake_fd) {
  thread_ = std::thread([this] { run(); });
}

InputReader::~InputReader() {
  stop_.poke();
  if (thread_.joinable()) thread_.join();
}

InputReader::Taken InputReader::take() {
  Taken t;
  std::lock_guard lock(mu_);
  t.bytes.swap(bytes_);
  t.dropped = std::exchange(dropped_, 0);
  t.gone = gone_;
  return t;
}

void InputReader::run() {
  // An ordinary thread that takes none of the program's signals.
  leave_realtime();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);

  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.read_fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      {
        std::lock_guard lock(mu_);
        const size_t fits = std::min(static_cast<size_t>(n), kBufferMax - std::min(kBufferMax, bytes_.size()));
        bytes_.append(buf, fits);
        dropped_ += static_cast<size_t>(n) - fits;
      }
      wake_pipe_poke(wake_fd_);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // In the background a read fails (EIO) without the terminal being gone:
    // wait for the foreground (the program is stopped meanwhile, as a rule).
    if (n < 0 && errno == EIO && tcgetpgrp(fd_) >= 0 && tcgetpgrp(fd_) != getpgrp()) {
      pollfd p{stop_.read_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) return;
      continue;
    }
    {
      std::lock_guard lock(mu_);
      gone_ = true;  // end of file or EIO: the terminal is gone
    }
    interrupt_request(Interrupt::hangup);
    wake_pipe_poke(wake_fd_);
    return;
  }
}
