// SPDX-License-Identifier: GPL-3.0-or-later
// The host's monotonic clock in nanoseconds: the time line the interface clock,
// the output writers, the serial watcher and the PTT tail all measure against.
// Safe in a signal handler.
#pragma once

#include <time.h>

#include <cstdint>

inline int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
