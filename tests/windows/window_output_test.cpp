// SPDX-License-Identifier: GPL-3.0-or-later
// Text output into windows: control characters, wrap, scroll, titles and
// reversal, read back from video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/windows/windows_test.h"
#include "tests/windows/window_screen.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

class WindowOutputTest : public WindowsTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    video_init();
  }
  void put(const std::string& bytes) {
    for (char c : bytes) win_putc(static_cast<uint8_t>(c));
  }
};

// Window (2,10)-(6,20): interior rows 3-5 and columns 11-19 on the screen,
// output rows 1-3 and columns 1-9 inside it.
struct OutputCase {
  const char* name;
  std::string input;
  uint16_t row, col;                  // output cursor afterwards
  std::vector<std::string> interior;  // the three interior rows afterwards
};

class ControlCharacters : public WindowOutputTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ControlCharacters, CursorAndCells) {
  const OutputCase& c = GetParam();
  ASSERT_EQ(win_open(2, 10, 6, 20, 15, 1, 17), 1);
  const uint32_t bells_before = m().video->bells;
  put(c.input);
  EXPECT_EQ(video_state.out_row, c.row);
  EXPECT_EQ(video_state.out_col, c.col);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(screen_text(3 + r, 11, 19), c.interior[r]) << "row " << r;
  EXPECT_EQ(screen_char(2, 10), 0xDA);  // the frame is never written over
  EXPECT_EQ(screen_char(4, 20), 0xB3);
  const BiosCursor hw = bios_get_cursor(0);
  EXPECT_EQ(hw.row, 2 + c.row);
  EXPECT_EQ(hw.col, 10 + c.col);
  EXPECT_EQ(m().video->bells - bells_before, c.input.find('\a') != std::string::npos ? 1u : 0u);
}

const std::string kBlank(9, ' ');

INSTANTIATE_TEST_SUITE_P(
    Window, ControlCharacters,
    ::testing::Values(
        OutputCase{"plain", "abc", 1, 4, {"abc      ", kBlank, kBlank}},
        OutputCase{"eager_wrap", "123456789", 2, 1, {"123456789", kBlank, kBlank}},
        OutputCase{"wrap_continues", "123456789ab", 2, 3, {"123456789", "ab       ", kBlank}},
        OutputCase{"newline", "ab\ncd", 2, 3, {"ab       ", "cd       ", kBlank}},
        OutputCase{"vt_and_ff", "a\vb\fc", 3, 2, {"a        ", "b        ", "c        "}},
        OutputCase{"carriage_return", "abc\rX", 1, 2, {"Xbc      ", kBlank, kBlank}},
        OutputCase{"backspace_no_erase", "abc\b", 1, 3, {"abc      ", kBlank, kBlank}},
        OutputCase{"backspace_overwrite", "abc\bX", 1, 4, {"abX      ", kBlank, kBlank}},
        OutputCase{"backspace_at_col_1", "\b\bX", 1, 2, {"X        ", kBlank, kBlank}},
        OutputCase{"backspace_not_to_previous_row", "123456789\bX", 2, 2, {"123456789", "X        ", kBlank}},
        OutputCase{"tab_from_1", "\tX", 1, 9, {"       X ", kBlank, kBlank}},
        OutputCase{"tab_from_8_is_newline", "1234567\tX", 2, 2, {"1234567  ", "X        ", kBlank}},
        OutputCase{"ignored_controls",
                   std::string("a\x7f\x00\x1b\x01\x1f"
                               "b",
                               7),
                   1,
                   3,
                   {"ab       ", kBlank, kBlank}},
        OutputCase{"high_bytes_are_glyphs", "\x80\xb0\xdb\xff", 1, 5, {"\x80\xb0\xdb\xff     ", kBlank, kBlank}},
        OutputCase{"bell_moves_nothing", "ab\a", 1, 3, {"ab       ", kBlank, kBlank}},
        OutputCase{"scroll_on_last_row", "1\n2\n3\n4", 3, 2, {"2        ", "3        ", "4        "}},
        // Writing the bottom-right interior cell scrolls at once.
        OutputCase{"bottom_right_scrolls",
                   std::string(9, 'a') + std::string(9, 'b') + std::string(9, 'c'),
                   3,
                   1,
                   {"bbbbbbbbb", "ccccccccc", kBlank}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tabs in windows of different widths: a stop that reaches out_cols (the
// right frame) acts as a newline, scrolling on the last row.
struct TabCase {
  int16_t out_cols;
  uint16_t row, col;        // output cursor before the tab
  uint16_t to_row, to_col;  // and after it
  bool scrolls;
};

class Tabs : public WindowOutputTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(Tabs, StopOrNewline) {
  const TabCase& c = GetParam();
  const WindowId w = win_open(2, 10, 6, static_cast<int16_t>(10 + c.out_cols), 15, 1, 17);
  ASSERT_NE(w, 0);
  ASSERT_EQ(video_state.out_cols, c.out_cols);
  win_puts_at(w, 2, 1, "M");  // screen row 4 until the window scrolls
  win_set_cursor(w, static_cast<int16_t>(c.row), static_cast<int16_t>(c.col));
  win_putc('\t');
  EXPECT_EQ(video_state.out_row, c.to_row);
  EXPECT_EQ(video_state.out_col, c.to_col);
  const BiosCursor hw = bios_get_cursor(0);
  EXPECT_EQ(hw.row, 2 + c.to_row);
  EXPECT_EQ(hw.col, 10 + c.to_col);
  EXPECT_EQ(screen_char(c.scrolls ? 3 : 4, 11), 'M');
}

INSTANTIATE_TEST_SUITE_P(Widths, Tabs,
                         ::testing::Values(TabCase{9, 1, 1, 1, 8, false},   // stop on the last column
                                           TabCase{8, 1, 1, 2, 1, false},   // stop on the frame
                                           TabCase{16, 1, 8, 2, 1, false},  // stop on the frame
                                           TabCase{17, 1, 8, 1, 16, false}, TabCase{40, 1, 1, 1, 8, false},
                                           TabCase{40, 1, 8, 1, 16, false}, TabCase{40, 1, 15, 1, 16, false},
                                           TabCase{40, 1, 16, 1, 24, false},
                                           TabCase{16, 3, 9, 3, 1, true}));  // last row

// The bell and the ignored characters leave the hardware cursor alone; the
// other control characters place it on the output cursor.
TEST_F(WindowOutputTest, OnlyCursorMovesPlaceTheHardwareCursor) {
  struct Case {
    uint8_t b;
    bool placed;
  };
  const Case cases[] = {{0x07, false}, {0x7F, false}, {0x00, false}, {0x1B, false}, {0x01, false}, {0x0E, false},
                        {0x1F, false}, {0x08, true},  {0x0D, true},  {0x09, true},  {0x0A, true},  {'x', true}};
  const WindowId w = win_open(2, 10, 8, 40, 15, 1, 17);
  for (const Case& c : cases) {
    win_puts_at(w, 2, 5, "");
    bios_set_cursor_pos(0, 0, 0);  // somewhere the window would never put it
    win_putc(c.b);
    const BiosCursor hw = bios_get_cursor(0);
    if (c.placed) {
      EXPECT_EQ(hw.row, 2 + video_state.out_row) << int{c.b};
      EXPECT_EQ(hw.col, 10 + video_state.out_col) << int{c.b};
      EXPECT_NE(hw.row, 0) << int{c.b};
    } else {
      EXPECT_EQ(hw.row, 0) << int{c.b};
      EXPECT_EQ(hw.col, 0) << int{c.b};
      EXPECT_EQ(video_state.out_row, 2) << int{c.b};
      EXPECT_EQ(video_state.out_col, 5) << int{c.b};
    }
  }
}

// Without window support win_printf still formats and counts but writes
// nothing: no cell, no bell, no cursor move.
TEST_F(WindowOutputTest, PrintfInTheUnsupportedClassOnlyCounts) {
  MachineSettings s = test_settings();
  s.video.mode = 4;
  boot(s);
  video_init();
  ASSERT_EQ(video_state.video_class, VIDEO_UNSUPPORTED);
  ASSERT_EQ(win_open(2, 2, 10, 40, 15, 1, 18), 0);
  fill_screen_pattern();
  bios_set_cursor_pos(0, 7, 9);
  const std::vector<uint16_t> before = screen_snapshot();
  struct Case {
    const char* format;
    const char* arg;
    int count;
  };
  for (const Case& c : {Case{"%s", "nothing", 7}, Case{"%s\a\n%s", "x", 4}, Case{"%600s", "cut", 600}}) {
    EXPECT_EQ(win_printf(c.format, c.arg, c.arg), c.count) << c.format;
    EXPECT_EQ(screen_snapshot(), before) << c.format;
    EXPECT_EQ(m().video->bells, 0u) << c.format;
    EXPECT_EQ(bios_get_cursor(0).row, 7) << c.format;
    EXPECT_EQ(bios_get_cursor(0).col, 9) << c.format;
  }
}

TEST_F(WindowOutputTest, OneInteriorRowBlanksOnEveryNewline) {
  ASSERT_NE(win_open(5, 5, 7, 25, 15, 1, 17), 0);
  win_printf("hello");
  EXPECT_EQ(screen_text(6, 6, 10), "hello");
  win_printf("\n");
  EXPECT_EQ(screen_text(6, 6, 24), std::string(19, ' '));
  EXPECT_EQ(screen_attr_at(6, 6), 0x1F);
  EXPECT_EQ(video_state.out_row, 1);
  EXPECT_EQ(video_state.out_col, 1);
}

TEST_F(WindowOutputTest, ScrollBlanksInTheCurrentColours) {
  const WindowId w = win_open(2, 10, 4, 20, 15, 1, 17);
  win_set_colour(w, 14, 4);
  win_printf("x\n");
  EXPECT_EQ(screen_cell(3, 11), 0x4E20);
}

TEST_F(WindowOutputTest, PrintfCountsAndCutsAtTheBuffer) {
  ASSERT_NE(win_open(0, 0, 24, 79, 15, 1, 16), 0);
  EXPECT_EQ(win_printf("%d-%s", 42, "ok"), 5);
  EXPECT_EQ(screen_text(1, 1, 5), "42-ok");

  std::string long_text(700, 'z');
  long_text[510] = 'L';
  long_text[511] = 'M';
  EXPECT_EQ(win_printf("%s", long_text.c_str()), 700);
  EXPECT_EQ(std::strlen(printf_buffer.data()), 511u);
  EXPECT_EQ(printf_buffer[510], 'L');
  // 5 + 511 characters went out: 516 = 6 rows of 78 plus 48.
  EXPECT_EQ(video_state.out_row, 7);
  EXPECT_EQ(video_state.out_col, 49);
  EXPECT_EQ(screen_char(7, 48), 'L');
}

TEST_F(WindowOutputTest, TitleSitsCentredInFrameColours) {
  const WindowId w = win_open(3, 0, 13, 79, 15, 2, 18);
  win_printf("abc");
  win_set_colour(w, 14, 4);
  ASSERT_EQ(win_title(w, "  Receive   "), 1);
  EXPECT_EQ(screen_char(3, 32), 0xB5);
  EXPECT_EQ(screen_text(3, 33, 44), "  Receive   ");
  EXPECT_EQ(screen_char(3, 45), 0xC6);
  for (int c = 32; c <= 45; ++c) EXPECT_EQ(screen_attr_at(3, c), 0x2F) << c;
  EXPECT_EQ(screen_char(3, 31), 0xCD);
  EXPECT_EQ(screen_char(3, 46), 0xCD);
  // The window's cursor and text colours are back.
  EXPECT_EQ(video_state.out_row, 1);
  EXPECT_EQ(video_state.out_col, 4);
  EXPECT_EQ(video_state.text_attr, 0x4E);
  EXPECT_EQ(bios_get_cursor(0).row, 4);
  EXPECT_EQ(bios_get_cursor(0).col, 4);
}

TEST_F(WindowOutputTest, TitleBracketsFollowTheStyle) {
  const uint8_t left[] = {'[', 0xB4, 0xB5, 0xB4, 0xB5};
  const uint8_t right[] = {']', 0xC3, 0xC6, 0xC3, 0xC6};
  for (int16_t style = 0; style < 5; ++style) {
    const WindowId w = win_open(2, 10, 6, 30, 15, 1, static_cast<int16_t>(16 + style));
    win_title(w, "ab");
    // n = 18: brackets at 10 + 8 and 10 + 11.
    EXPECT_EQ(screen_char(2, 18), left[style]) << style;
    EXPECT_EQ(screen_text(2, 19, 20), "ab") << style;
    EXPECT_EQ(screen_char(2, 21), right[style]) << style;
    win_close(w);
  }
}

// The left bracket goes to column n / 2 - L / 2 of the frame, n = right - left - 2
// and L the title's length, each halved on its own: with an even n and an odd
// L that is one column right of (n - L) / 2.
TEST_F(WindowOutputTest, TitleColumnHalvesWidthAndLengthEachOnItsOwn) {
  struct Case {
    int16_t left, right;
    const char* title;
    int bracket_col;  // screen column of the left bracket
  };
  const Case cases[] = {
      {10, 30, "ab", 18},           // n 18, L 2: 9 - 1
      {10, 30, "abc", 18},          // n 18, L 3: 9 - 1, not 7
      {10, 30, "abcde", 17},        // n 18, L 5: 9 - 2, not 6
      {0, 79, "  Receive   ", 32},  // n 77, L 12: 38 - 6
      {0, 79, "abc", 37},           // n 77, L 3: 38 - 1
      {40, 52, "x", 45},            // n 10, L 1: 5 - 0, not 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "-" << c.right << " \"" << c.title << "\"");
    const WindowId w = win_open(2, c.left, 6, c.right, 15, 1, 17);
    ASSERT_EQ(win_title(w, c.title), 1);
    const int length = static_cast<int>(std::strlen(c.title));
    EXPECT_EQ(screen_char(2, c.bracket_col - 1), c.bracket_col - 1 == c.left ? 0xDA : 0xC4);
    EXPECT_EQ(screen_char(2, c.bracket_col), 0xB4);
    EXPECT_EQ(screen_text(2, c.bracket_col + 1, c.bracket_col + length), c.title);
    EXPECT_EQ(screen_char(2, c.bracket_col + length + 1), 0xC3);
    EXPECT_EQ(screen_char(2, c.bracket_col + length + 2), c.bracket_col + length + 2 == c.right ? 0xBF : 0xC4);
    win_close(w);
  }
}

TEST_F(WindowOutputTest, LongTitleIsCutBetweenTheCorners) {
  const WindowId w = win_open(0, 0, 4, 11, 15, 1, 17);
  ASSERT_EQ(win_title(w, "ABCDEFGHIJKLMNOP"), 1);
  EXPECT_EQ(screen_char(0, 0), 0xDA);
  EXPECT_EQ(screen_char(0, 1), 0xB4);
  EXPECT_EQ(screen_text(0, 2, 8), "ABCDEFG");
  EXPECT_EQ(screen_char(0, 9), 0xC3);
  EXPECT_EQ(screen_char(0, 11), 0xBF);
  EXPECT_EQ(screen_char(1, 1), ' ');  // nothing ran on into the interior
  EXPECT_EQ(win_title(50, "x"), 0);
}

TEST_F(WindowOutputTest, ReverseTwiceGivesBackWhiteOnBlue) {
  const WindowId w = win_open(2, 10, 6, 30, 15, 1, 17);
  win_puts_at(w, 2, 1, "item");
  win_reverse_at(w, 2, 1, 6);
  for (int c = 11; c <= 16; ++c) EXPECT_EQ(screen_attr_at(4, c), 0x79) << c;
  EXPECT_EQ(screen_attr_at(4, 17), 0x1F);
  EXPECT_EQ(screen_text(4, 11, 14), "item");
  EXPECT_EQ(video_state.out_row, 2);
  EXPECT_EQ(video_state.out_col, 1);
  win_reverse_at(w, 2, 1, 6);
  for (int c = 11; c <= 16; ++c) EXPECT_EQ(screen_attr_at(4, c), 0x1F) << c;
}

TEST_F(WindowOutputTest, PutsAtRaisesTheWindowAndInvalidWindowsDrawNothing) {
  const WindowId a = win_open(2, 10, 8, 30, 15, 1, 17);
  const WindowId b = win_open(4, 20, 10, 40, 15, 4, 17);
  win_puts_at(a, 3, 12, "under");  // column 22 lies under b until a is raised
  EXPECT_EQ(current_window, a);
  EXPECT_EQ(screen_text(5, 22, 26), "under");
  const std::vector<uint16_t> before = screen_snapshot();
  const uint16_t out_row = video_state.out_row, out_col = video_state.out_col;
  for (WindowId bad : {WindowId{9}, b, WindowId{50}}) {
    if (bad == b) win_close(b);  // a window that was open and is closed now
    const std::vector<uint16_t> expected = screen_snapshot();
    win_puts_at(bad, 1, 1, "none");
    EXPECT_EQ(screen_snapshot(), expected) << bad;
    win_reverse_at(bad, 1, 1, 5);
    EXPECT_EQ(screen_snapshot(), expected) << bad;
    EXPECT_EQ(current_window, a) << bad;
    EXPECT_EQ(video_state.out_row, out_row) << bad;
    EXPECT_EQ(video_state.out_col, out_col) << bad;
  }
  EXPECT_NE(screen_snapshot(), before);  // closing b did show
  win_close(a);
  const std::vector<uint16_t> bare = screen_snapshot();
  // With no window open the stale region is not written through.
  win_printf("stray");
  EXPECT_EQ(screen_snapshot(), bare);
}

}  // namespace
