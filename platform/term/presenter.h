// Inside the terminal code: the presenter's helpers shared with the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct Terminal;

// From the SIGWINCH handler (async-signal-safe): the next frame reads the
// size again and redraws everything.
void presenter_note_resize();
// Host steady time, for the rate limit and the Esc timeout.
int64_t host_now_ns();
void terminal_read_size(Terminal& t);
// Writes all of bytes; on failure marks the terminal lost.
bool terminal_write(Terminal& t, const std::string& bytes);
