// SPDX-License-Identifier: GPL-3.0-or-later
// The receive port: the serial port whose carrier-detect line carries the
// received Morse, chosen by its COM number.
#pragma once

#include <array>
#include <cstdint>

struct RunState;

// Modem-status register of COM1 to COM4 (index 0 to 3).
extern const std::array<uint16_t, 4> receive_port_table;

// Takes a COM number; 1 to 4 set rx_port and rx_port_number, anything else
// changes neither. Gives whether it was taken.
bool receive_port_choose(RunState& run, int16_t com_number);

// The dialog: shows the current COM number and reads a new one. The window
// active before it is active again afterwards.
void receive_port_dialog(RunState& run);
