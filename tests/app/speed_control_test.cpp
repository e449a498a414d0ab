// SPDX-License-Identifier: GPL-3.0-or-later
// Speed: the table with its hold at 5 and 52, the '-'/'+' step without limit,
// the speed dialog's "%i" read, and the status line after each.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/speed_control.h"
#include "app/transceive.h"
#include "platform/pc.h"
#include "tests/app/transceive_fixture.h"

namespace {

struct TableCase {
  int16_t speed;
  int16_t dit;
};

class SpeedTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(SpeedTable, GivesTicksPerDitHeldToFiveToFiftyTwo) {
  EXPECT_EQ(speed_dit_ticks(GetParam().speed), GetParam().dit) << GetParam().speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTable,
                         ::testing::Values(TableCase{5, 240}, TableCase{7, 172}, TableCase{9, 134}, TableCase{10, 120},
                                           TableCase{24, 50}, TableCase{25, 48}, TableCase{26, 46}, TableCase{33, 37},
                                           TableCase{37, 33}, TableCase{42, 28}, TableCase{43, 28}, TableCase{49, 25},
                                           TableCase{50, 24}, TableCase{52, 23},
                                           // outside the table: its nearer end
                                           TableCase{4, 240}, TableCase{0, 240}, TableCase{-3, 240},
                                           TableCase{-32768, 240}, TableCase{53, 23}, TableCase{32767, 23}));

TEST(SpeedTableRows, EveryListedSpeedHasAnEntryNearTwelveHundredOverIt) {
  // A typo in a row shows as an entry far from 1200 / speed (the nine
  // irregular ones are within 10 %), or a hole where a speed is listed.
  for (int speed = 5; speed <= 52; ++speed) {
    const double dit = speed_table[static_cast<size_t>(speed / 10)][static_cast<size_t>(speed % 10)];
    EXPECT_NEAR(dit, 1200.0 / speed, 0.1 * 1200.0 / speed) << speed;
  }
}

TEST(SpeedTableRows, EverySpeedFromFiveToFiftyTwoGivesItsEntry) {
  // The table as the operator's timing has always had it, 5 to 52 in order;
  // 7, 9, 33 to 37, 42 and 49 are not 1200 / speed rounded.
  const std::array<int16_t, 48> dits = {240, 200, 172, 150, 134,                      // 5-9
                                        120, 109, 100, 92,  86,  80, 75, 71, 67, 63,  // 10-19
                                        60,  57,  55,  52,  50,  48, 46, 44, 43, 41,  // 20-29
                                        40,  39,  38,  37,  36,  35, 34, 33, 32, 31,  // 30-39
                                        30,  29,  28,  28,  27,  27, 26, 26, 25, 25,  // 40-49
                                        24,  24,  23};                                // 50-52
  for (int16_t speed = 5; speed <= 52; ++speed) {
    EXPECT_EQ(speed_dit_ticks(speed), dits[static_cast<size_t>(speed - 5)]) << speed;
  }
  EXPECT_EQ(speed_dit_ticks(4), 240);
  EXPECT_EQ(speed_dit_ticks(53), 23);
}

using SpeedCommands = TransceiveTest;

// The status line for a speed, as the status window's row shows it.
std::string status_for(const std::string& speed) {
  std::string line = " Speed = " + speed + std::string(22, ' ') + "Wavequiver" + std::string(22, ' ') + "Version 1.05";
  line.resize(78, ' ');
  return line;
}

TEST_F(SpeedCommands, PlusAndMinusStepByOneAndGoBackToReceiving) {
  choose_com1();
  keys.type("+");
  keys.type("-", 1'000 * kMs);
  keys.type("-", 2'000 * kMs);
  keys.type("T", 3'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, 24);
  EXPECT_EQ(ts().dit_ticks, 50);
  EXPECT_EQ(ts().dah_ticks, 150);
  EXPECT_EQ(cells(1, 1, 78), status_for("24"));
  // Each command went back to receiving: the idle line printed blanks.
  const WindowRecord& rx = window_table[ts().receive_window];
  EXPECT_TRUE(rx.saved_row > 2 || rx.saved_col > 1);
  // T went out as one dah at 24 words per minute.
  EXPECT_EQ(key_marks(), (std::vector<Mark>{{0, 150 * kMs}}));
}

struct DialogCase {
  const char* typed;
  int16_t speed;
  int16_t dit;
  const char* shown;
};

class SpeedDialog : public TransceiveTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SpeedDialog, TakesTheNumberUncheckedAndTheTimingFromTheTable) {
  const DialogCase& c = GetParam();
  choose_com1();
  keys.type("]");
  keys.type(c.typed);
  keys.type("T", 1'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, c.speed);
  EXPECT_EQ(ts().dit_ticks, c.dit);
  EXPECT_EQ(ts().dah_ticks, 3 * c.dit);
  EXPECT_EQ(cells(1, 1, 78), status_for(c.shown));
  EXPECT_EQ(key_marks(), (std::vector<Mark>{{0, 3 * c.dit * kMs}}));
  // The dialog window is gone: what it covered is back.
  EXPECT_EQ(cells(12, 13, 67), std::string(55, ' '));
}

INSTANTIATE_TEST_SUITE_P(Entries, SpeedDialog,
                         ::testing::Values(DialogCase{"33\r", 33, 37, "33"}, DialogCase{"42\r", 42, 28, "42"},
                                           DialogCase{"0x20\r", 32, 38, "32"},
                                           DialogCase{"0xc\r", 12, 100, "12"},  // a letter first after 0x
                                           DialogCase{"010\r", 8, 150, "8"},
                                           DialogCase{"-3\r", -3, 240, "-3"}, DialogCase{"5\r", 5, 240, "5"},
                                           DialogCase{"52\r", 52, 23, "52"},
                                           DialogCase{"  \r\r 40\r", 40, 30, "40"},  // blank lines do not end it
                                           DialogCase{"fast\r", 25, 48, "25"}));     // no number: unchanged

TEST_F(SpeedCommands, PlusAtFiftyTwoAndMinusBelowFiveAreNotLimited) {
  choose_com1();
  keys.type("]52\r");
  keys.type("+", 1'000 * kMs);
  keys.type("T", 2'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, 53);
  EXPECT_EQ(ts().dit_ticks, 23);
  EXPECT_EQ(cells(1, 1, 78), status_for("53"));

  fresh();
  keys.keys.clear();
  choose_com1();
  keys.type("]5\r");
  for (int i = 1; i <= 7; ++i) keys.type("-", i * 1'000 * kMs);
  keys.type("T", 9'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, -2);
  EXPECT_EQ(ts().dit_ticks, 240);
  EXPECT_EQ(cells(1, 1, 78), status_for("-2"));
}

struct WrapCase {
  const char* typed;
  std::string row;  // the status window's row afterwards
};

class StatusWrap : public TransceiveTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(StatusWrap, LongSpeedsWrapTheOneRowStatusWindow) {
  choose_com1();
  keys.type("]");
  keys.type(GetParam().typed);
  keys.type("T", 1'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(cells(1, 1, 78), GetParam().row);
  EXPECT_TRUE(screen_row_attr_is(1, 0x1F));
}

INSTANTIATE_TEST_SUITE_P(Speeds, StatusWrap,
                         ::testing::Values(WrapCase{"100\r", std::string(78, ' ')},  // 78 characters: wrapped, blank
                                           WrapCase{"-10\r", std::string(78, ' ')},
                                           WrapCase{"1000\r", "5" + std::string(77, ' ')},  // the 79th stays
                                           WrapCase{"99\r", status_for("99")}));

struct ReprintCase {
  const char* name;
  char command;      // '+', '-' or ']'
  const char* line;  // the dialog's line
  const char* shown;
};

class StatusReprint : public TransceiveTest, public ::testing::WithParamInterface<ReprintCase> {};

TEST_P(StatusReprint, EverySpeedCommandClearsAndReprintsTheStatusLine) {
  const ReprintCase& c = GetParam();
  enter();
  // Stray marks: one where the speed is printed, one in the last column, which
  // the status line never reaches, so only a clear removes it.
  pc_write8(0xB800, (1 * 80 + 10) * 2, '#');
  pc_write8(0xB800, (1 * 80 + 78) * 2, '#');
  if (c.command == ']') {
    keys.type(c.line);
    speed_dialog(transceive_state);
  } else {
    speed_step(transceive_state, static_cast<uint8_t>(c.command));
  }
  EXPECT_EQ(cells(1, 1, 78), status_for(c.shown)) << c.name;
  EXPECT_EQ(ts().key, '[') << c.name;  // back to receiving
  EXPECT_EQ(current_window, ts().receive_window) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, StatusReprint,
                         ::testing::Values(ReprintCase{"same speed typed", ']', "25\r", "25"},
                                           ReprintCase{"no number", ']', "fast\r", "25"},
                                           ReprintCase{"plus", '+', "", "26"}, ReprintCase{"minus", '-', "", "24"}),
                         [](const ::testing::TestParamInfo<ReprintCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST_F(SpeedCommands, HugeAndNonNumericEntriesNeverCrash) {
  choose_com1();
  keys.type("]" + std::string(300, '9') + "\r");  // bounded line: 127 nines
  keys.type("]", 1'000 * kMs);
  keys.type(std::string(200, 'x') + "\r", 1'000 * kMs);
  keys.type("]", 2'000 * kMs);
  keys.press(Keyboard::extended(0x3B), 2'000 * kMs);  // F1 in the line is dropped
  keys.type("26\r", 2'000 * kMs);
  keys.type("T", 3'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, 26);
  EXPECT_EQ(cells(1, 1, 78), status_for("26"));
  EXPECT_EQ(key_marks(), (std::vector<Mark>{{0, 3 * 46 * kMs}}));
}

}  // namespace
