// SPDX-License-Identifier: GPL-3.0-or-later
// A self-pipe: a signal handler or another thread writes a byte to wake a
// thread that polls the read end. Both ends are non-blocking. A full pipe
// already wakes its reader, so a write that is not taken is no loss.
#pragma once

#include <unistd.h>

#include "platform/file/host_file.h"

// One byte to the pipe's write end. Safe in a signal handler.
inline void wake_pipe_poke(int fd) {
  const char b = 1;
  const ssize_t n = write(fd, &b, 1);
  (void)n;
}

class WakePipe {
 public:
  // Throws std::runtime_error when the pipe cannot be made: a thread that
  // could never be woken could never be stopped either.
  WakePipe();

  int read_fd() const { return read_.get(); }
  int write_fd() const { return write_.get(); }
  void poke() const { wake_pipe_poke(write_fd()); }
  // Takes every byte waiting.
  void drain() const;

 private:
  UniqueFd read_, write_;
};
