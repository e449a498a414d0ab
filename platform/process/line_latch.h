// SPDX-License-Identifier: GPL-3.0-or-later
// The key line held off from outside the thread that times it.
//
// A signal handler (hang-up, break, stop) or another thread engages the latch:
// every registered release drops the output lines of its devices at once, and
// from then on no output line goes up until the timing thread clears the
// latch between two elements. Releases and engage are async-signal-safe.
#pragma once

// Adds a release: drops the output lines it owns; async-signal-safe and safe
// to run any number of times. At most kLineReleases; later ones are ignored.
// Not from a signal handler.
void line_latch_register(void (*release)());
inline constexpr int kLineReleases = 4;

// Drops every line and holds them off (async-signal-safe, any thread).
void line_latch_engage();
// Lines may go up again (the timing thread, between elements): every
// registered redrive puts its lines back as the program last set them.
void line_latch_clear();
// Adds a redrive (timing thread only, like line_latch_clear). At most kLineReleases.
void line_latch_register_redrive(void (*redrive)());
bool line_latch_engaged();
// Times the latch was engaged so far: a device that saw another count last
// time has had its lines dropped behind its back.
unsigned line_latch_engagements();
