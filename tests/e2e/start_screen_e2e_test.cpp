// SPDX-License-Identifier: GPL-3.0-or-later
// The start screen of the real program in an 80x25 terminal, and its A/X menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

TermSession::Options quiet_machine() {
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_CLOCK", "virtual"}, {"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
  return o;
}

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

const std::vector<std::string> kRows = {
    "",
    "",
    "",
    std::string(8, ' ') + std::string(63, '*'),
    std::string(8, ' ') + "*     This is the CW RECEIVE/XMIT program for the TRV-410     *",
    std::string(8, ' ') + std::string(63, '*'),
    "",
    std::string(24, ' ') + "A. Transmit/Receive Morse Code",
    "",
    std::string(24, ' ') + "X. Configuration Speed Test   ",
    "",
    std::string(24, ' ') + "Select A, or X. ",
};

TEST(StartScreenE2E, RowsGlyphsAndColours) {
  TermSession s(quiet_machine());
  // Until the whole screen is drawn: the rows below the prompt come after it,
  // and a busy host may hand them over in a later read.
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return t.row_text(11).find("Select A, or X.") != std::string::npos && t.cell(24, 79).bg == 1;
  })) << s.screen_dump();
  for (int row = 0; row < 25; ++row) {
    const std::string expected = row < static_cast<int>(kRows.size()) ? kRows[static_cast<size_t>(row)] : "";
    EXPECT_EQ(s.row_text(row), padded(expected)) << "row " << row << "\n" << s.screen_dump();
  }
  // Bright white on blue where the rows were written; the whole screen is blue.
  for (int col : {8, 40, 70}) {
    const TermCell c = s.cell(3, col);
    EXPECT_EQ(c.glyph, "*");
    EXPECT_EQ(c.fg, 15);
    EXPECT_EQ(c.bg, 1);
  }
  EXPECT_EQ(s.cell(11, 24).glyph, "S");
  EXPECT_EQ(s.cell(11, 24).fg, 15);
  for (int row : {0, 12, 24}) EXPECT_EQ(s.cell(row, 79).bg, 1) << "row " << row;
  EXPECT_FALSE(s.used_alt_screen());
  EXPECT_FALSE(s.exited());
}

TEST(StartScreenE2E, IgnoredKeysChangeNothingAndTheMenuStillAnswers) {
  TermSession s(quiet_machine());
  ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
  const std::string before = s.screen_text();
  // Enter, Esc, letters, digits, F1, cursor up, backspace, tab.
  s.type("\r");
  s.type("\x1b");
  s.type("bq7 ");
  s.type("\x1bOP");
  s.type("\x1b[A");
  s.type("\x7f\t");
  EXPECT_FALSE(s.wait_for([&](const TermSession& t) { return t.screen_text() != before || t.exited(); }, 700))
      << s.screen_dump();
  EXPECT_EQ(s.bells(), 0);
  // Still at the menu: X answers.
  s.type("x");
  EXPECT_TRUE(s.wait_screen_text("Percent Accurate")) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 1);
}

}  // namespace
