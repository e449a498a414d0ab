// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of raising a window under k others, and of one formatted character, in
// the colour class on the simulated machine. Prints nanoseconds per operation.
#include <chrono>
#include <cstdio>

#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/support/test_settings.h"
#include "tests/support/windows/windows_reset.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_per_op(Clock::time_point start, long ops) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(ops);
}

void fresh_screen() {
  uninstall_machine();
  reset_windows_state();
  install_machine(make_machine(test_settings()));
  video_init();
}

// Opens k + 1 overlapping windows of 40 x 10; raising them in opening order
// round-robin always raises the bottom one, with k windows above it.
double raise_under(int k) {
  fresh_screen();
  for (int i = 0; i <= k; ++i) {
    win_open(static_cast<int16_t>(i % 15), static_cast<int16_t>(i % 40), static_cast<int16_t>(i % 15 + 9),
             static_cast<int16_t>(i % 40 + 39), 15, static_cast<int16_t>(i % 8), 18);
  }
  const long ops = k >= 16 ? 4000 : 20000;
  const auto start = Clock::now();
  for (long n = 0; n < ops; ++n) win_activate(static_cast<WindowId>(n % (k + 1) + 1));
  return ns_per_op(start, ops);
}

double printf_one_char() {
  fresh_screen();
  win_open(3, 0, 13, 79, 15, 2, 18);
  const long ops = 2'000'000;
  const auto start = Clock::now();
  for (long n = 0; n < ops; ++n) win_printf("%c", static_cast<char>('A' + n % 26));
  return ns_per_op(start, ops);
}

}  // namespace

int main() {
  std::printf("bench_windows (colour class, 80x25, simulated video memory)\n");
  for (int k : {1, 4, 16, 48}) {
    std::printf("win_activate raising a window under %2d others: %10.0f ns/op\n", k, raise_under(k));
  }
  std::printf("win_printf(\"%%c\") into a 78x9 window:          %10.0f ns/op\n", printf_one_char());
  uninstall_machine();
  return 0;
}
