// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: the run state's start values, the text windows and the
// speaker started, the delay count loaded from "wavequiv.cfg", the start screen,
// and the operator's choice between transceive mode and the timing calibration.
#pragma once

#include <cstdint>

#include "app/run_state.h"

inline constexpr const char* CONFIG_MISSING_MESSAGE = "Can't open input file, is it missing?\n";

// Start-up up to the start screen: start values, video_init, speaker_on, the
// configuration file (its message through the console text library when it
// cannot be opened), then the start screen drawn.
void program_start(RunState& run);

// Loads delay_count from the configuration file; when the file cannot be
// opened, writes CONFIG_MISSING_MESSAGE at the console text library's position
// in its colours and leaves delay_count as it was.
void load_configuration(RunState& run);

// Background blue, the screen cleared, bright white text, the menu rows written
// from the top-left corner; the text position ends at the start of row 15.
void draw_start_screen();

// Reads one key byte at a time, without echo, until it is 'A', 'a', 'X' or 'x',
// and returns that byte. Every other byte is ignored without any sign; a
// two-byte key is two bytes (F7 is 0 then 65, 'A').
uint8_t start_menu_choice();

// The whole entry: start-up, the choice, then the calibration or transceive
// mode, each of which ends the program with status 1.
[[noreturn]] void program_entry();
