// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/screen_rows.h"

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/video/display_view.h"
#include "platform/video/video_hardware.h"

// Reads text cells as byte pairs, character first and attribute second. The screen_ functions go
// through video_text_cell on page 0, the display_ ones index the cells of a fresh display_view.
std::string screen_row_text(uint16_t row, uint16_t cols) {
  std::string text;
  for (uint16_t col = 0; col < cols; ++col) text += static_cast<char>(video_text_cell(0, row, col)[0]);
  return text;
}

uint8_t screen_cell_attr(uint16_t row, uint16_t col) { return video_text_cell(0, row, col)[1]; }

// Both ends are included; a range with col_first past col_last gives true.
bool screen_row_attr_is(uint16_t row, uint8_t attr, uint16_t col_first, uint16_t col_last) {
  for (uint16_t col = col_first; col <= col_last; ++col) {
    if (screen_cell_attr(row, col) != attr) return false;
  }
  return true;
}

std::string display_row_text(uint16_t row, uint16_t from, uint16_t count) {
  const DisplayView v = display_view(*machine().video);
  std::string s;
  // Stops at the view's width, so a 40-column row gives at most 40 characters.
  for (uint16_t c = from; c < from + count && c < v.cols; ++c) {
    s += static_cast<char>(v.cells[(row * v.cols + c) * 2]);
  }
  return s;
}

// With 80 columns, row 2, column 5 is cell 165: character at byte 330, attribute at 331.
uint8_t display_attr(uint16_t row, uint16_t col) {
  const DisplayView v = display_view(*machine().video);
  return v.cells[(row * v.cols + col) * 2 + 1];
}
