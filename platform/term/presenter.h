// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the terminal code: the presenter's helpers shared with the session.
#pragma once

#include <cstdint>
#include <string>

struct Terminal;

// Host steady time, for the rate limit and the Esc timeout.
int64_t host_now_ns();
void terminal_read_size(Terminal& t);
// Writes all of bytes on the screen writer's descriptor, waiting at most
// timeout_ns for a terminal that does not read; on failure marks it lost.
bool terminal_write(Terminal& t, const std::string& bytes, int64_t timeout_ns);
