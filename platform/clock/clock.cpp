// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/clock.h"

namespace {
std::variant<VirtualClock, RealClock> make_part(ClockKind kind) {
  if (kind == ClockKind::virtual_time) return VirtualClock{};
  return std::variant<VirtualClock, RealClock>(std::in_place_type<RealClock>, SteadyHost::prepare_timing_thread());
}
}  // namespace

// The machine is built on the timing thread, after it took its priority.
Clock::Clock(ClockKind kind, double pass_ns) : pass_ns_(pass_ns), part_(make_part(kind)) {}
