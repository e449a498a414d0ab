// SPDX-License-Identifier: GPL-3.0-or-later
// The formatted console input "%i": the line typed with echo, then the number.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "platform/video/video_hardware.h"
#include "tests/support/test_machine.h"

namespace {

class ConsoleInput : public MachineTest {
 protected:
  std::string screen_row(int row, int col, int count) {
    std::string s;
    for (int c = col; c < col + count; ++c)
      s += static_cast<char>(pc_read8(0xB800, static_cast<uint16_t>((row * 80 + c) * 2)));
    return s;
  }
};

struct ScanCase {
  const char* typed;
  bool taken;
  int16_t value;  // expected value when taken
};

class ConsoleInputCases : public ConsoleInput, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ConsoleInputCases, ReadsTheNumberAsPercentI) {
  const ScanCase& c = GetParam();
  keys.type(c.typed);
  int16_t value = 1234;
  EXPECT_EQ(con_scan_int(&value), c.taken) << c.typed;
  EXPECT_EQ(value, c.taken ? c.value : 1234) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleInputCases,
                         ::testing::Values(ScanCase{"25\r", true, 25}, ScanCase{"0x20\r", true, 32},
                                           ScanCase{"0X1f\r", true, 31}, ScanCase{"010\r", true, 8},
                                           ScanCase{"-3\r", true, -3}, ScanCase{"+7\r", true, 7},
                                           ScanCase{"  \t 42  \r", true, 42}, ScanCase{"12abc\r", true, 12},
                                           ScanCase{"08\r", true, 0},        // octal: the 8 is not a digit
                                           ScanCase{"0x\r", true, 0},        // no hex digit: the 0 alone
                                           ScanCase{"70000\r", true, 4464},  // low 16 bits
                                           ScanCase{"-32769\r", true, 32767},
                                           ScanCase{"99999999999999999999\r", true, -1}, ScanCase{"abc\r", false, 0},
                                           ScanCase{"-\r", false, 0}, ScanCase{"- 5\r", false, 0},
                                           ScanCase{"E2\r", false, 0},
                                           ScanCase{"\r\r   \r9\r", true, 9},  // blank lines do not end the reading
                                           ScanCase{"1\b2\r", true, 2}, ScanCase{"\b\b3\r", true, 3},
                                           ScanCase{"4\x7f"
                                                    "5\r",
                                                    true, 5}));

TEST_F(ConsoleInput, AnExtendedKeyIsDroppedWhole) {
  // Cursor up is 0 then 0x48 ('H'); were the scan code kept, the line would fail.
  keys.press(Keyboard::extended(0x48));
  keys.type("6\r");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value));
  EXPECT_EQ(value, 6);
}

TEST_F(ConsoleInput, TheRestOfTheLineIsDiscardedButLaterKeysStay) {
  keys.type("12 junk\rx5\r!");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value));
  EXPECT_EQ(value, 12);
  // The next read meets the next line, not the leftover " junk".
  EXPECT_FALSE(con_scan_int(&value));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(kb_getch(), '!');
}

TEST_F(ConsoleInput, TheLineIsBounded) {
  // 126 blanks and "42": only the 4 fits; the 2 is ignored, not echoed.
  keys.type(std::string(126, ' ') + "42\r");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value));
  EXPECT_EQ(value, 4);
}

TEST_F(ConsoleInput, EchoesAtTheCursorAndErasesWithBackspace) {
  bios_set_cursor_pos(0, 5, 10);
  keys.type("12\b3\r");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value));
  EXPECT_EQ(value, 13);
  EXPECT_EQ(screen_row(5, 10, 3), "13 ");
  const BiosCursor cur = bios_get_cursor(0);
  EXPECT_EQ(cur.row, 6);  // Enter ends the line with a line end
  EXPECT_EQ(cur.col, 0);
}

TEST_F(ConsoleInput, ABlankLineLeavesTheCursorWhereTheReadingBegan) {
  bios_set_cursor_pos(0, 5, 10);
  keys.type("   \r\r7\r");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value));
  EXPECT_EQ(screen_row(5, 10, 4), "7   ");
  EXPECT_EQ(bios_get_cursor(0).row, 6);
}

TEST_F(ConsoleInput, ALineNeverEndedWaitsForMoreKeys) {
  keys.type("12");
  int16_t value = 0;
  EXPECT_THROW(con_scan_int(&value), OutOfKeys);
  EXPECT_EQ(value, 0);
}

// A bounded field: the line is kept whole but only its tail is shown, and no
// cell outside the field changes, also at the screen's right edge and bottom.
struct FieldCase {
  uint8_t row, col, cells;
  const char* typed;
  bool ended;          // the line got its Enter (otherwise the read is still waiting)
  int16_t value;       // read when ended
  const char* shown;   // the field's cells afterwards, cut to the screen
  uint8_t cursor_col;  // on the field's row
};

class ConsoleInputField : public ConsoleInput, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ConsoleInputField, ShowsTheTailAndWritesNothingOutsideTheField) {
  const FieldCase& c = GetParam();
  // Every cell distinct in character and attribute, so any stray write shows.
  for (uint16_t i = 0; i < 80 * 25; ++i) {
    pc_write8(0xB800, static_cast<uint16_t>(i * 2), static_cast<uint8_t>('A' + i % 26));
    pc_write8(0xB800, static_cast<uint16_t>(i * 2 + 1), static_cast<uint8_t>(i % 251));
  }
  std::vector<uint8_t> before;
  for (uint16_t i = 0; i < 4000; ++i) before.push_back(pc_read8(0xB800, i));
  bios_set_cursor_pos(0, c.row, c.col);
  keys.type(c.typed);
  int16_t value = 1111;
  if (c.ended) {
    ASSERT_TRUE(con_scan_int(&value, c.cells)) << c.typed;
    EXPECT_EQ(value, c.value) << c.typed;
  } else {
    EXPECT_THROW(con_scan_int(&value, c.cells), OutOfKeys);
  }
  const size_t width = std::string(c.shown).size();
  EXPECT_EQ(screen_row(c.row, c.col, static_cast<int>(width)), c.shown) << c.typed;
  for (uint16_t i = 0; i < 4000; ++i) {
    const int cell = i / 2, row = cell / 80, col = cell % 80;
    const bool in_field = row == c.row && col >= c.col && col < c.col + static_cast<int>(width);
    if (!in_field || i % 2 == 1) {  // attributes are kept inside the field too
      ASSERT_EQ(pc_read8(0xB800, i), before[i]) << "row " << row << " col " << col << " " << c.typed;
    }
  }
  const BiosCursor cur = bios_get_cursor(0);
  EXPECT_EQ(cur.row, c.row) << c.typed;  // Enter adds no line end in a field
  EXPECT_EQ(cur.col, c.cursor_col) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ConsoleInputField,
    ::testing::Values(FieldCase{5, 10, 4, "1234567890\r", true, 722, "7890", 14},  // tail; whole number read
                      FieldCase{5, 10, 4, "12\r", true, 12, "12  ", 12},
                      FieldCase{5, 10, 4, "123456\b\b\b", false, 0, "123 ", 13},  // earlier digits come back
                      FieldCase{5, 10, 4, "   \r7\r", true, 7, "7   ", 11},       // a blank line is taken back
                      FieldCase{24, 77, 10, "98765\r", true, -32307, "765", 79},  // cut at the right edge
                      FieldCase{24, 0, 1, "4\t2\r", true, 4, "2", 1}));

TEST_F(ConsoleInput, AFieldKeepsTheWholeLineUpToItsCap) {
  // 126 blanks and "42" as in the unbounded line: only the 4 is kept.
  bios_set_cursor_pos(0, 3, 70);
  keys.type(std::string(126, ' ') + "42\r");
  int16_t value = 0;
  ASSERT_TRUE(con_scan_int(&value, 4));
  EXPECT_EQ(value, 4);
  EXPECT_EQ(screen_row(3, 70, 4), "   4");
}

}  // namespace
