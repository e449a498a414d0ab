// SPDX-License-Identifier: GPL-3.0-or-later
// The presenter: the screen shown on the host terminal, and the helpers the
// terminal session shares with it.
#pragma once

#include <cstdint>
#include <string>

struct Terminal;

// Writes all of bytes on the screen writer's descriptor, waiting at most
// timeout_ns for a terminal that does not read; on failure marks it lost.
bool terminal_write(Terminal& t, const std::string& bytes, int64_t timeout_ns);

// Hands the screen to the writer thread. Unless force, at most one page per
// kPresentIntervalNs. Never waits on the terminal.
void terminal_present(Terminal& t, bool force);
inline constexpr int64_t kPresentIntervalNs = 15'000'000;
// Long waits present in their slack only when it is at least this long.
inline constexpr int64_t kPresentSlackNs = 10'000'000;
