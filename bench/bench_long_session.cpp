// SPDX-License-Identifier: GPL-3.0-or-later
// Memory over a long session, in virtual time: the demo station received and
// recorded, the key changed every half second. Prints, every 12 hours of
// interface time, the edges the receive source holds, the key-edge history,
// the heap in use (glibc's count, mapped blocks included) and the
// recording's size.
//
//   bench_long_session [days]   (default 4)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/sim_state.h"
#include "tests/support/test_settings.h"

int main(int argc, char** argv) {
  const int days = argc > 1 ? std::atoi(argv[1]) : 4;
  constexpr int64_t kMs = 1'000'000;
  constexpr int64_t kHour = 3600'000 * kMs;
  char dir_template[] = "/tmp/wq-long-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string vcd = std::string(dir_template) + "/long.vcd";

  MachineSettings s = test_settings();
  s.rx = RxSetting{RxSetting::Kind::demo, 0, {}, {}};
  s.record_path = vcd;
  install_machine(make_machine(s));
  std::printf("%8s %10s %10s %12s %12s %10s\n", "hours", "rx edges", "key edges", "heap bytes", "vcd bytes", "wall s");
  const auto start = std::chrono::steady_clock::now();
  bool key = false;
  for (int64_t t = 0; t <= days * 24 * kHour; t += 20 * kMs) {
    (void)port_read(0x3FE);
    if (t % (500 * kMs) == 0) {
      key = !key;
      port_write(0x2EC, key ? 1 : 0);
    }
    if (t % (12 * kHour) == 0) {
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%8lld %10zu %10zu %12zu %12llu %10.1f\n", static_cast<long long>(t / kHour),
                  sim_interface().rx->edges_held(), sim_key_edges().size(), mallinfo2().uordblks + mallinfo2().hblkhd,
                  static_cast<unsigned long long>(std::filesystem::file_size(vcd)), wall);
      std::fflush(stdout);
    }
    machine().clock.advance_ns(20 * kMs);
  }
  uninstall_machine();
  std::filesystem::remove_all(dir_template);
  return 0;
}
