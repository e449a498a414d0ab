// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the displayed text page back from video memory: a row's characters
// and the attribute bytes of its cells (page 0, as the BIOS addresses it).
#pragma once

#include <cstdint>
#include <string>

// The row's characters, full width (80 columns unless told otherwise).
std::string screen_row_text(uint16_t row, uint16_t cols = 80);
// The attribute byte of the cell at (row, col).
uint8_t screen_cell_attr(uint16_t row, uint16_t col);
// True when every cell of the row from col_first to col_last carries attr.
bool screen_row_attr_is(uint16_t row, uint8_t attr, uint16_t col_first = 0, uint16_t col_last = 79);

// The same for the page the adapter displays now (display_view): characters
// from..from+count of a row, and one cell's attribute.
std::string display_row_text(uint16_t row, uint16_t from = 0, uint16_t count = 80);
uint8_t display_attr(uint16_t row, uint16_t col);
