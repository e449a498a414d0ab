// SPDX-License-Identifier: GPL-3.0-or-later
// Transceive mode: the working screen. Never returns; quit ends the program.
#pragma once

#include "app/run_state.h"
#include "app/transceive_state.h"

[[noreturn]] void transceive_mode(RunState& run);
