// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's "size may have changed" flag: raised by SIGWINCH, by a
// continue after a stop and when the terminal is taken; lowered by the
// screen writer, which then reads the size again and redraws everything.
#pragma once

// Async-signal-safe.
void note_terminal_resize();
// Was a resize noted since the last call? True at the first call: the size
// has not been read yet.
bool take_terminal_resize();
