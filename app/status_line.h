// SPDX-License-Identifier: GPL-3.0-or-later
// The status window's one line: the speed, the program's name and version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TransceiveState;

// Prints the status line with speed_wpm into the active window.
void status_line_print(const TransceiveState& ts);

// Clears the status window, prints the line there, and leaves the receive
// window active.
void status_refresh(const TransceiveState& ts);

// While the receive line is made from audio, the free cells between the
// program's name and "Version" show the tone the detector copies and its
// signal-to-noise estimate (" 700 Hz +12 dB"); blank until a tone is found.
// Writes only when the text changes, and leaves the receive window active.
void status_audio_show(const TransceiveState& ts);

// " 700 Hz +12 dB": the cells status_audio_show writes, as it writes them.
std::string status_audio_text(const std::optional<double>& tone_hz, const std::optional<double>& snr_db);

// Where those cells start on the status window's row 1: inside the gap
// between "Wavequiver" and "Version" for any speed of one to six characters.
constexpr int16_t STATUS_AUDIO_COL = 49;

// While the tracking receiver runs, the free cells between the speed and the
// program's name show the speed it copies ("RX 23 wpm"); blank until it knows
// it (wpm 0). Writes only when the text changes, and leaves the receive
// window active.
void status_rx_speed_show(TransceiveState& ts, int wpm);

// "RX 23 wpm": the cells status_rx_speed_show writes, as it writes them.
std::string status_rx_speed_text(int wpm);

// Where those cells start on the status window's row 1: after a speed of up
// to six characters, before "Wavequiver".
constexpr int16_t STATUS_RX_SPEED_COL = 20;
