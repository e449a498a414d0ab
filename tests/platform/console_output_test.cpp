// SPDX-License-Identifier: GPL-3.0-or-later
// The console text library and standard formatted output, read back from the
// displayed page.
#include <string>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/video/display_view.h"
#include "tests/support/screen_rows.h"
#include "tests/support/test_machine.h"

namespace {

// Drives the console text library and con_printf on a test machine, then reads characters,
// attributes and cursor back from the display. Two positions matter throughout: the library's own,
// given by con_text_row and con_text_col, and the hardware cursor, which expect_cursor checks.
// con_write starts from the first and brings the second along, while con_printf starts from the
// hardware cursor and moves only that. Rows and columns count from 0.
class ConsoleOutputTest : public MachineTest {
 protected:
  void expect_cursor(uint8_t row, uint8_t col) {
    const DisplayView v = display_view(*m().video);
    EXPECT_EQ(v.cursor_row, row);
    EXPECT_EQ(v.cursor_col, col);
  }
};

TEST_F(ConsoleOutputTest, ClearAndWriteUseTheCurrentColours) {
  con_text_background(1);
  con_clear_screen();
  con_text_colour(15);
  con_write("\n\nHi");
  EXPECT_EQ(display_row_text(2, 0, 3), "Hi ");
  // Background in the high four bits, text colour in the low: 1 and 15 give 0x1F, and 4 and 14
  // below give 0x4E.
  EXPECT_EQ(display_attr(2, 0), 0x1F);
  EXPECT_EQ(display_attr(2, 2), 0x17);  // cleared in blue with the grey of that moment
  EXPECT_EQ(display_attr(24, 79), 0x17);
  con_text_background(4);
  con_text_colour(14);
  con_write("!");
  EXPECT_EQ(display_attr(2, 2), 0x4E);
}

TEST_F(ConsoleOutputTest, LineEndsAndCarriageReturnMoveTheTextPosition) {
  con_write("abc\ndef");
  EXPECT_EQ(display_row_text(0, 0, 4), "abc ");
  EXPECT_EQ(display_row_text(1, 0, 4), "def ");
  con_write("\rX");
  EXPECT_EQ(display_row_text(1, 0, 3), "Xef");
  EXPECT_EQ(con_text_row(), 1);
  EXPECT_EQ(con_text_col(), 1);
  expect_cursor(1, 1);
}

TEST_F(ConsoleOutputTest, LastColumnWrapsToTheNextRow) {
  // Fills columns 0 to 78, so the position rests on column 79 without wrapping; "#" then takes
  // that last cell and "@" starts the next row.
  con_write(std::string(79, '.').c_str());
  EXPECT_EQ(con_text_col(), 79);
  con_write("#@");
  EXPECT_EQ(display_row_text(0, 79, 1), "#");
  EXPECT_EQ(display_row_text(1, 0, 2), "@ ");
  EXPECT_EQ(con_text_row(), 1);
  EXPECT_EQ(con_text_col(), 1);
}

TEST_F(ConsoleOutputTest, LineEndOnTheBottomRowScrollsTheWholeScreen) {
  con_write("top");
  // From row 0, 24 line ends just reach row 24 with no scroll; only the one after "last" scrolls,
  // lifting it to row 23.
  for (int i = 0; i < 24; ++i) con_write("\n");
  con_text_background(2);
  con_write("last\n");
  EXPECT_EQ(display_row_text(0, 0, 3), "   ");  // "top" scrolled off
  EXPECT_EQ(display_row_text(23, 0, 4), "last");
  EXPECT_EQ(display_row_text(24), std::string(80, ' '));
  EXPECT_EQ(display_attr(24, 0), 0x27);  // the new line in the current colours
  EXPECT_EQ(con_text_row(), 24);
  EXPECT_EQ(con_text_col(), 0);
  expect_cursor(24, 0);
}

TEST_F(ConsoleOutputTest, TextPositionIsTheLibrarysOwn) {
  con_write("ab");
  bios_set_cursor_pos(0, 10, 10);  // someone else moves the hardware cursor
  con_write("c");
  EXPECT_EQ(display_row_text(0, 0, 3), "abc");
  expect_cursor(0, 3);
  EXPECT_EQ(display_row_text(10, 10, 1), " ");
}

TEST_F(ConsoleOutputTest, PrintfWritesAtTheHardwareCursorLeavingTheTextPosition) {
  con_text_background(1);
  con_clear_screen();
  con_text_colour(15);
  con_write("\n\n\n\n\n\n\n\n\n\n\n");  // rests at row 12 (index 11), like the calibration
  const int n = con_printf("\t%f", 30000.0);
  // Counts characters, not cells: one tab plus the twelve of "30000.000000". On screen the tab
  // covers eight columns, hence cursor column 20.
  EXPECT_EQ(n, 13);
  EXPECT_EQ(display_row_text(11, 0, 20), "        30000.000000");
  EXPECT_EQ(display_attr(11, 8), 0x17);  // the teletype keeps the cell's attribute
  expect_cursor(11, 20);
  EXPECT_EQ(con_text_row(), 11);
  EXPECT_EQ(con_text_col(), 0);
  con_write("\nTiming is ");  // the library goes on from its own position
  EXPECT_EQ(display_row_text(12, 0, 10), "Timing is ");
}

TEST_F(ConsoleOutputTest, PrintfLineEndIsCarriageReturnAndLineFeed) {
  bios_set_cursor_pos(0, 3, 5);
  con_printf("ab\ncd\a");
  EXPECT_EQ(display_row_text(3, 5, 2), "ab");
  EXPECT_EQ(display_row_text(4, 0, 2), "cd");
  // The bell takes no cell, so the cursor stays just after "cd".
  expect_cursor(4, 2);
  EXPECT_EQ(display_view(*m().video).bells, 1u);
}

TEST_F(ConsoleOutputTest, PrintfCutsOverlongTextSafely) {
  const std::string big(5000, 'w');
  const int n = con_printf("%s", big.c_str());
  // The count is of the cut text, not the full length that standard printf would report; the exact
  // limit is left open.
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 5000);
  EXPECT_EQ(display_row_text(0, 0, 3), "www");
}

}  // namespace
