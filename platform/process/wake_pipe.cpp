// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/wake_pipe.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

// Makes a close-on-exec pipe whose ends the object owns, and empties it without blocking.
WakePipe::WakePipe() {
  int p[2];
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + strerror(errno));
  read_ = UniqueFd(p[0]);
  write_ = UniqueFd(p[1]);
}

void WakePipe::drain() const {
  char buf[64];
  // An empty pipe gives -1 (EAGAIN) rather than waiting, which ends the loop.
  while (read(read_fd(), buf, sizeof buf) > 0) {
  }
}
