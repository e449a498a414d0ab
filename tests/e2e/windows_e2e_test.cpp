// SPDX-License-Identifier: GPL-3.0-or-later
// Overlapping windows, titles, colours and the canned-message menu on a real
// terminal: the demo program in a pseudo-terminal, read back through libvterm.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

#ifndef WQ_WINDOW_DEMO
#define WQ_WINDOW_DEMO ""
#endif

namespace {

TermSession::Options demo() {
  TermSession::Options o;
  o.binary = WQ_WINDOW_DEMO;
  o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
  return o;
}

struct Expect {
  int row, col;
  const char* glyph;
  int fg, bg;
};

bool cells_match(const TermSession& s, std::initializer_list<Expect> cells) {
  for (const Expect& e : cells) {
    const TermCell c = s.cell(e.row, e.col);
    if (c.glyph != e.glyph || c.fg != e.fg || c.bg != e.bg) return false;
  }
  return true;
}

// Waits until every cell is drawn as expected (a frame reaches the terminal
// in pieces), then tells each one that is not.
void expect_cells(TermSession& s, std::initializer_list<Expect> cells) {
  s.wait_for([&](const TermSession& t) { return cells_match(t, cells); });
  for (const Expect& e : cells) {
    const TermCell c = s.cell(e.row, e.col);
    EXPECT_EQ(c.glyph, e.glyph) << e.row << "," << e.col << "\n" << s.screen_dump();
    EXPECT_EQ(c.fg, e.fg) << e.row << "," << e.col;
    EXPECT_EQ(c.bg, e.bg) << e.row << "," << e.col;
  }
}

bool bar_on(const TermSession& s, int row) {
  for (int c = 21; c <= 32; ++c) {
    const TermCell cell = s.cell(row, c);
    if (cell.fg != 9 || cell.bg != 7) return false;
  }
  return true;
}

TEST(WindowsE2E, FramesTitlesColoursAndTheMenu) {
  TermSession s(demo());
  // The whole first screen, the menu last, with the cursor hidden.
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return bar_on(t, 9) && t.row_text(14).find(" Message 2 ") != std::string::npos && !t.cursor_visible();
  })) << s.screen_dump();
  EXPECT_TRUE(s.row_text(9).find(" CQ ") != std::string::npos);

  expect_cells(s, {
                      // Double line, raised back over the single-line window it overlaps.
                      {1, 1, "╔", 15, 1},
                      {1, 30, "╗", 15, 1},
                      {7, 1, "╚", 15, 1},
                      {7, 30, "╝", 15, 1},
                      {4, 30, "║", 15, 1},
                      {4, 31, "─", 0, 7},
                      // Its title between tee pieces, centred.
                      {1, 9, "╡", 15, 1},
                      {1, 12, "D", 15, 1},
                      {1, 20, "╞", 15, 1},
                      // Output in three colours.
                      {2, 2, "w", 15, 1},
                      {3, 2, "y", 14, 1},
                      {4, 2, "l", 12, 1},
                      // Single line, black on grey.
                      {4, 55, "┐", 0, 7},
                      {11, 55, "┘", 0, 7},
                      {5, 32, "o", 0, 7},
                      // Double vertical, single horizontal; its bottom-left lies under the last window.
                      {13, 45, "╓", 14, 2},
                      {13, 75, "╖", 14, 2},
                      {16, 45, "║", 14, 2},
                      {21, 75, "╜", 14, 2},
                      {13, 56, "┤", 14, 2},
                      {13, 57, " ", 14, 2},
                      {13, 58, "T", 14, 2},
                      {13, 63, "├", 14, 2},
                      // Single vertical, double horizontal.
                      {16, 2, "╒", 15, 4},
                      {16, 30, "╕", 15, 4},
                      {22, 2, "╘", 15, 4},
                      {22, 30, "╛", 15, 4},
                      {19, 2, "│", 15, 4},
                      // Style 0: blank frame cells in the frame colours.
                      {1, 60, " ", 0, 3},
                      {3, 78, " ", 0, 3},
                      {2, 61, "s", 0, 3},
                      // The animated double-line window, last drawn, over the tees window.
                      {20, 40, "╔", 15, 5},
                      {23, 70, "╝", 15, 5},
                      {21, 41, "e", 15, 5},
                      // The menu: single-line frame light cyan on blue, items bright white on blue.
                      {8, 20, "┌", 11, 1},
                      {8, 33, "┐", 11, 1},
                      {15, 20, "└", 11, 1},
                      {15, 33, "┘", 11, 1},
                      {10, 22, "C", 15, 1},
                      {11, 22, "E", 15, 1},
                      {14, 30, "2", 15, 1},
                  });
  EXPECT_TRUE(s.row_text(14).find(" Message 2 ") != std::string::npos);
  EXPECT_FALSE(s.cursor_visible());

  s.type("\x1b[B");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return bar_on(t, 10) && !bar_on(t, 9); })) << s.screen_dump();
  expect_cells(s, {{9, 22, "C", 15, 1}});
  s.type("\x1b[B");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return bar_on(t, 11); })) << s.screen_dump();
  s.type("\x1b[A");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return bar_on(t, 10) && !bar_on(t, 11); })) << s.screen_dump();
  // Keys that arrive while the bar is redrawn are discarded: one at a time.
  s.type("\x1b[B");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return bar_on(t, 11); })) << s.screen_dump();
  s.type("\r");

  // The menu closes, the screen beneath comes back, and the choice is printed.
  ASSERT_TRUE(s.wait_text(5, "Chose 3")) << s.screen_dump();
  expect_cells(s, {{8, 20, " ", 7, 0}, {9, 28, " ", 0, 7}, {15, 33, " ", 7, 0}, {11, 40, "─", 0, 7}});
  EXPECT_TRUE(s.cursor_visible());
  ASSERT_TRUE(s.wait_text(15, "now on top")) << s.screen_dump();
  expect_cells(s, {{21, 45, "╙", 14, 2}, {21, 75, "╜", 14, 2}});

  s.type("x");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
}

}  // namespace
