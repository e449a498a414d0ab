// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated interface unit: its key line (DTR of the port at 0x2E8) and its
// receive line (carrier detect of every port wired to it), on the interface
// clock, and the recording of both. Tests and benchmarks reach the installed
// machine's interface through platform/sim_hooks.h.
#pragma once

#include "platform/line/rx_source.h"

// Async-signal-safe, for the emergency path on a fatal signal: if a
// recording is open, its key wire drops (at the time the line latch dropped
// it, if it came first), the final time follows, and the recording's writer
// finishes the file (waiting for it a bounded time). At most once.
void sim_emergency_release();
