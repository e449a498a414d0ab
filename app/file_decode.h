// SPDX-License-Identifier: GPL-3.0-or-later
// wavequiver --decode FILE --wpm N: a recording read back through the same
// tone detector and the same receiver as the receive window, on a stand-in PC
// of its own with the virtual clock, so a minute of audio takes a moment.
// Without --wpm the tracking receiver reads it (app/tracking_decode.h).
#pragma once

#include <cstdio>
#include <string>

// Prints the copy on out as one line (blanks between words, runs of them as
// one) and gives 0; a file that cannot be played, or a bad setting, gives one
// line on err naming it, and 2. Pre: wpm is 0 (no speed given)
// or 5 <= wpm <= 52; no machine is installed.
int decode_file(const std::string& path, int wpm, std::FILE* out, std::FILE* err);
