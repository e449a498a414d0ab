// SPDX-License-Identifier: GPL-3.0-or-later
// The opening animation: the frame grows from the centre to the full window.
#include "windows/video.h"
#include "windows/window.h"

namespace {

void draw_frame(int16_t row0, int16_t col0, int16_t row1, int16_t col1, int16_t style) {
  video_draw_box(static_cast<uint16_t>(row0), static_cast<uint16_t>(col0), static_cast<uint16_t>(row1),
                 static_cast<uint16_t>(col1), static_cast<uint16_t>(style));
  video_scroll(static_cast<uint8_t>(row0 + 1), static_cast<uint8_t>(col0 + 1), static_cast<uint8_t>(row1 - 1),
               static_cast<uint8_t>(col1 - 1), 0, 0);
  if (win_explode_trace != nullptr) win_explode_trace(row0, col0, row1, col1);
}

}  // namespace

void win_explode(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style) {
  const int16_t half_rows = static_cast<int16_t>((bottom - top) / 2);
  const int16_t half_cols = static_cast<int16_t>((right - left) / 2);
  int16_t row0 = static_cast<int16_t>(top + half_rows);
  int16_t row1 = static_cast<int16_t>(bottom - half_rows);
  int16_t col0 = static_cast<int16_t>(left + half_cols);
  int16_t col1 = static_cast<int16_t>(right - half_cols);
  if (row0 == row1) {
    --row0;
    ++row1;
  }
  if (col0 == col1) {
    --col0;
    ++col1;
  }
  // A window of three rows and at most three columns starts at full size:
  // the loop below would draw nothing, so its own frame is drawn here.
  if (row0 == top && col0 == left) {
    draw_frame(top, left, bottom, right, style);
    return;
  }
  while (!(row0 == top && col0 == left)) {
    if (row0 != top) {
      --row0;
      ++row1;
    }
    if (col0 == left + 1) {
      --col0;
      ++col1;
    } else if (col0 != left) {
      col0 = static_cast<int16_t>(col0 - 2);
      col1 = static_cast<int16_t>(col1 + 2);
    }
    draw_frame(row0, col0, row1, col1, style);
  }
}
