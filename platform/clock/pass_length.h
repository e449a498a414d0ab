// SPDX-License-Identifier: GPL-3.0-or-later
// The busy-loop pass: the program's built-in delay count and the default pass
// length, chosen so that the built-in count makes a one-millisecond tick.
#pragma once

#include <cmath>
#include <cstdint>

// The program's built-in delay count: busy-loop passes per tick of the sender
// and the timed tone, before "wavequiv.cfg" is read.
inline constexpr int16_t BUILT_IN_DELAY_COUNT = 993;

// The default length of one busy-loop pass, in nanoseconds:
// BUILT_IN_DELAY_COUNT passes last one millisecond, so the built-in count is
// right at once.
inline constexpr double DEFAULT_PASS_NS = 1'000'000.0 / BUILT_IN_DELAY_COUNT;

// How long a wait of ticks x passes lasts at pass_ns a pass: a count of 0
// means 65536, and the length is rounded once, to the nanosecond.
inline int64_t tick_wait_length_ns(uint16_t ticks, uint16_t passes, double pass_ns) {
  const double t = ticks == 0 ? 65536.0 : ticks;
  const double p = passes == 0 ? 65536.0 : passes;
  return static_cast<int64_t>(std::llround(t * p * pass_ns));
}
