// Transceive mode: the working screen. Never returns; quit ends the program.
#pragma once

#include "app/run_state.h"

[[noreturn]] void transceive_mode(RunState& run);
