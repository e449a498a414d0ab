// SPDX-License-Identifier: GPL-3.0-or-later
// A self-pipe's wake-up: one byte written to the pipe's write end, which is
// non-blocking. A full pipe already wakes its reader, so a write that is not
// taken is no loss. Safe in a signal handler.
#pragma once

#include <unistd.h>

inline void wake_pipe_poke(int fd) {
  const char b = 1;
  const ssize_t n = write(fd, &b, 1);
  (void)n;
}
