// SPDX-License-Identifier: GPL-3.0-or-later
// Keys Morse on the far side's carrier line of a shimmed device, at absolute
// times, for tests and benchmarks of the host-device path.
#pragma once

#include <sys/ioctl.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/modem_shim/modem_shim.h"

// code: '.' a dit, '-' a dah, '/' a letter gap, ' ' a word gap (after the
// letter gap that ends the character before it). Returns when the last
// element's gap has begun; gives the time that gap ends.
inline std::chrono::steady_clock::time_point shim_key_carrier(
    wq_shim_lines* shim, const std::string& code, std::chrono::nanoseconds dit,
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
  auto t = start;
  for (char c : code) {
    if (c == '/' || c == ' ') {
      t += 2 * dit;  // letter gap: 1 + 2 = 3 dits; a word gap adds 2 + 2 more
      continue;
    }
    std::this_thread::sleep_until(t);
    wq_shim_set_inputs(shim, TIOCM_CAR, 0);
    t += (c == '-' ? 3 : 1) * dit;
    std::this_thread::sleep_until(t);
    wq_shim_set_inputs(shim, 0, TIOCM_CAR);
    t += dit;
  }
  return t;
}
