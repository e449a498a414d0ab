// SPDX-License-Identifier: GPL-3.0-or-later
// The timing calibration: a 30000-tick tone timed against the millisecond
// clock, the corrected delay count shown and written. Ends the program.
#pragma once

#include "app/run_state.h"

[[noreturn]] void timing_calibration(RunState& run);
