// SPDX-License-Identifier: GPL-3.0-or-later
// The key line held off from outside the thread that times it.
//
// A signal handler (hang-up, break, stop) or another thread engages the latch:
// every registered release drops the output lines of its devices at once, and
// from then on no output line goes up until the timing thread clears the
// latch between two elements. Releases and engage are async-signal-safe.
#pragma once

// The releases and redrives are the line guard's (platform/process/line_guard.h):
// a release is a GuardEvent::latch hook that drops the output lines it owns, a
// redrive a GuardEvent::redrive hook that puts them back as the program last
// set them (run on the timing thread).

// Drops every line and holds them off (async-signal-safe, any thread).
void line_latch_engage();
// Lines may go up again (the timing thread, between elements): every
// redrive runs.
void line_latch_clear();
bool line_latch_engaged();
// Times the latch was engaged so far: a device that saw another count last
// time has had its lines dropped behind its back.
unsigned line_latch_engagements();
