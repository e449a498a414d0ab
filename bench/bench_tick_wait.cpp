// SPDX-License-Identifier: GPL-3.0-or-later
// tick_wait on the real clock: how late each wait returns against its nominal
// deadline, and how much CPU the waiting costs.
//
//   build/bench/bench_tick_wait [waits_of_48ms]
//
// Prints, for 1 ms and 48 ms waits, the median, p99 and max lateness in
// microseconds, how often a wait woke so late that the schedule started
// again, and the CPU time over wall time.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc.h"

namespace {

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void measure(const char* label, uint16_t ticks, int waits) {
  constexpr uint16_t kPasses = 993;
  Clock clock(ClockKind::real, 1'000'000.0 / kPasses);
  const int64_t length_ns = std::llround(ticks * kPasses * clock.pass_ns());
  std::vector<double> late_us;
  late_us.reserve(static_cast<size_t>(waits));

  const double cpu0 = cpu_seconds();
  const int64_t start = clock.now_ns();
  // The nominal schedule, started again (as the clock does) after a wait that
  // woke more than Clock::kLateRestartNs late.
  int64_t nominal = start;
  int restarts = 0;
  for (int k = 1; k <= waits; ++k) {
    clock.tick_wait(ticks, kPasses);
    const int64_t woke = clock.now_ns();
    nominal += length_ns;
    late_us.push_back((woke - nominal) / 1000.0);
    if (woke - nominal > Clock::kLateRestartNs) {
      nominal = woke;
      ++restarts;
    }
  }
  const double wall = (clock.now_ns() - start) / 1e9;
  const double cpu = cpu_seconds() - cpu0;

  std::sort(late_us.begin(), late_us.end());
  const auto at = [&](double q) { return late_us[static_cast<size_t>(q * (late_us.size() - 1))]; };
  std::printf("%-6s waits=%-5d lateness us: median %7.2f  p99 %7.2f  max %8.2f   restarts %d   cpu/wall %5.2f%%\n",
              label, waits, at(0.5), at(0.99), late_us.back(), restarts, 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  const int long_waits = argc > 1 ? std::max(10, std::atoi(argv[1])) : 250;
  measure("1 ms", 1, 3000);
  measure("48 ms", 48, long_waits);
  return 0;
}
