// The formatted console input "%i": the line typed with echo, then the number.
#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video_bios.h"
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

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleInputCases,
    ::testing::Values(ScanCase{"25\r", true, 25}, ScanCase{"0x20\r", true, 32},
                      ScanCase{"0X1f\r", true, 31}, ScanCase{"010\r", true, 8},
                      ScanCase{"-3\r", true, -3}, ScanCase{"+7\r", true, 7},
                      ScanCase{"  \t 42  \r", true, 42}, ScanCase{"12abc\r", true, 12},
                      ScanCase{"08\r", true, 0},       // octal: the 8 is not a digit
                      ScanCase{"0x\r", true, 0},       // no hex digit: the 0 alone
                      ScanCase{"70000\r", true, 4464}, // low 16 bits
                      ScanCase{"-32769\r", true, 32767},
                      ScanCase{"99999999999999999999\r", true, -1},
                      ScanCase{"abc\r", false, 0}, ScanCase{"-\r", false, 0},
                      ScanCase{"- 5\r", false, 0}, ScanCase{"E2\r", false, 0},
                      ScanCase{"\r\r   \r9\r", true, 9},  // blank lines do not end the reading
                      ScanCase{"1\b2\r", true, 2}, ScanCase{"\b\b3\r", true, 3},
                      ScanCase{"4\x7f" "5\r", true, 5}));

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

}  // namespace
