// SPDX-License-Identifier: GPL-3.0-or-later
// The speed and receive port dialogs open with the growing frame, traced
// frame by frame.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/app/transceive_fixture.h"
#include "windows/window.h"

namespace {

using Frame = std::array<int16_t, 4>;  // top, left, bottom, right

// Attribute << 8 | character of a displayed cell.
uint16_t cell_word(int16_t row, int16_t col) {
  const auto r = static_cast<uint16_t>(row), c = static_cast<uint16_t>(col);
  return static_cast<uint16_t>(screen_cell_attr(r, c) << 8 | static_cast<uint8_t>(screen_row_text(r)[c]));
}

// Filled by the window layer's explosion tracer, which takes a plain function:
// each frame, and its top-left and bottom-right cells as they are on the
// screen when it is traced.
std::vector<Frame> frames;
std::vector<uint16_t> corners;

void record_frame(int16_t r0, int16_t c0, int16_t r1, int16_t c1) {
  frames.push_back({r0, c0, r1, c1});
  corners.push_back(cell_word(r0, c0));
  corners.push_back(cell_word(r1, c1));
}

struct DialogCase {
  const char* name;
  const char* key;
  int16_t top, bottom;              // both dialogs span columns 12 to 68
  uint16_t top_left, bottom_right;  // attribute << 8 | glyph of every frame's corners
};

using DialogOpening = TransceiveTest;

TEST_F(DialogOpening, BothDialogsGrowFromTheCentreInFourteenFrames) {
  const DialogCase cases[] = {
      {"speed dialog", "]", 11, 13, 0x1EDA, 0x1ED9},  // single line, yellow on blue
      {"port dialog", "{", 10, 14, 0x4FC9, 0x4FBC},   // double line, bright white on red
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    keys.keys.clear();
    frames.clear();
    corners.clear();
    choose_com1();
    keys.type(c.key);
    win_explode_trace = record_frame;
    ASSERT_EQ(run_mode(), End::out_of_keys);  // the dialog waits for its line
    win_explode_trace = nullptr;
    // The working screen's windows are drawn at once, so every frame is the
    // dialog's: full height from the first, two columns wider either way per
    // step from the centre column 40, the last step one column.
    std::vector<Frame> expected;
    std::vector<uint16_t> expected_corners;
    for (int16_t k = 0; k < 13; ++k) {
      expected.push_back({c.top, static_cast<int16_t>(37 - 2 * k), c.bottom, static_cast<int16_t>(43 + 2 * k)});
    }
    expected.push_back({c.top, 12, c.bottom, 68});
    for (size_t k = 0; k < expected.size(); ++k) {
      expected_corners.push_back(c.top_left);
      expected_corners.push_back(c.bottom_right);
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(corners, expected_corners);
  }
}

}  // namespace
