// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated interface unit: its key line (DTR of the port at 0x2E8) and its
// receive line (carrier detect of every port wired to it), on the interface
// clock, and the recording of both. The installed machine's interface is
// reached through the sim_* functions of platform/pc.h.
#pragma once

#include "platform/line/rx_source.h"

// Async-signal-safe: drops the key line and, if a recording is open, writes
// that change with write(2) only. For the emergency path on a fatal signal.
void sim_emergency_release();
