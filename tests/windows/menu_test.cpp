// SPDX-License-Identifier: GPL-3.0-or-later
// The pop-up menu: building from an item string, showing, the key loop and
// the choice kept between showings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/table.h"
#include "tests/support/windows/windows_test.h"
#include "tests/windows/window_screen.h"
#include "windows/menu.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

constexpr const char* kCanned = " CQ , CQ DX , Equipment , QTH , Message 1 , Message 2 ";
constexpr uint16_t kUpKey = Keyboard::extended(72);
constexpr uint16_t kDownKey = Keyboard::extended(80);

class MenuTest : public WindowsTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    video_init();
  }
  // Each key arrives a millisecond after the one before, so none is lost to
  // the discard before each wait.
  void press(std::vector<uint16_t> words) {
    for (uint16_t w : words) keys.press(w, next_ns += 1'000'000);
  }
  // The bar's row (screen row) while the menu waits for a key, or -1.
  int bar_row_while_open(MenuId m) {
    EXPECT_THROW(menu_run(m, 8, 20, 1), OutOfKeys);
    int found = -1;
    for (int r = 9; r <= 14; ++r)
      if (screen_attr_at(r, 21) == 0x79) found = r;
    return found;
  }
  int64_t next_ns = 0;
};

TEST_F(MenuTest, CannedMenuSplitsIntoSixItems) {
  ASSERT_EQ(menu_create(11, 1, 1, 15, kCanned), 1);
  const MenuRecord& menu = menu_table[0];
  EXPECT_EQ(menu.item_count, 6);
  EXPECT_EQ(menu.longest_item, 11);
  const char* expected[] = {" CQ ", " CQ DX ", " Equipment ", " QTH ", " Message 1 ", " Message 2 "};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(menu.items[i].data(), expected[i]) << i;
  EXPECT_EQ(menu.frame_fg, 11);
  EXPECT_EQ(menu.frame_bg, 1);
  EXPECT_EQ(menu.item_bg, 1);
  EXPECT_EQ(menu.item_fg, 15);
}

TEST_F(MenuTest, CannedMenuGeometryAndColours) {
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  EXPECT_THROW(menu_run(m, 8, 20, 1), OutOfKeys);  // left open, waiting for a key
  EXPECT_EQ(screen_cell(8, 20), 0x1BDA);
  EXPECT_EQ(screen_cell(8, 33), 0x1BBF);
  EXPECT_EQ(screen_cell(15, 20), 0x1BC0);
  EXPECT_EQ(screen_cell(15, 33), 0x1BD9);
  EXPECT_EQ(screen_cell(12, 33), 0x1BB3);
  EXPECT_EQ(screen_char(7, 20), ' ');
  EXPECT_EQ(screen_char(16, 33), ' ');
  EXPECT_EQ(screen_char(8, 34), ' ');
  EXPECT_EQ(screen_text(9, 21, 32), " CQ         ");
  EXPECT_EQ(screen_text(11, 21, 32), " Equipment  ");
  EXPECT_EQ(screen_text(14, 21, 32), " Message 2  ");
  for (int c = 21; c <= 32; ++c) {
    EXPECT_EQ(screen_attr_at(9, c), 0x79) << c;  // the bar on " CQ "
    for (int r = 10; r <= 14; ++r) EXPECT_EQ(screen_attr_at(r, c), 0x1F) << r << "," << c;
  }
  EXPECT_EQ(bios_cursor_shape(), 0x2000);
}

struct KeyCase {
  const char* name;
  std::vector<uint16_t> keys;
  int16_t result;
  int next_bar_row;  // where the next showing starts
};

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, ResultAndNextShowing) {
  const KeyCase& c = GetParam();
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  fill_screen_pattern();
  const std::vector<uint16_t> before = screen_snapshot();
  press(c.keys);
  EXPECT_EQ(menu_run(m, 8, 20, 1), c.result);
  EXPECT_EQ(screen_snapshot(), before);  // the screen beneath is back
  EXPECT_EQ(current_window, 0);
  EXPECT_EQ(bios_cursor_shape(), 0x0607);  // the normal two-line underline
  EXPECT_EQ(bar_row_while_open(m), c.next_bar_row);
}

const uint16_t kEnter = 13, kEsc = 27;

INSTANTIATE_TEST_SUITE_P(
    Canned, MenuKeys,
    ::testing::Values(
        KeyCase{"enter_first", {kEnter}, 1, 9}, KeyCase{"down_enter", {kDownKey, kEnter}, 2, 10},
        KeyCase{"enter_on_equipment", {kDownKey, kDownKey, kEnter}, 3, 11},
        KeyCase{"up_from_cq_wraps", {kUpKey, kEnter}, 6, 14},
        KeyCase{
            "down_from_message_2_wraps", {kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kDownKey, kEnter}, 1, 9},
        KeyCase{"space_chooses_cq", {kDownKey, kDownKey, ' '}, 1, 9},
        KeyCase{"letters_choose_nothing", {'C', 'q', 'e', kDownKey, kEnter}, 2, 10},
        KeyCase{"esc_resets", {kDownKey, kDownKey, kDownKey, kEsc}, 0, 9},
        KeyCase{"other_extended_ignored", {Keyboard::extended(65), Keyboard::extended(75), kEnter}, 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// Esc (27) and Enter (13) with bit 0x20 set are ';' and '-', and the prefix 0
// of a cursor key with it is a blank: all three are tested before the
// first-character search, so items beginning with those never take them.
TEST_F(MenuTest, EscExtendedKeysAndEnterComeBeforeTheFirstCharacterSearch) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t result;
  };
  const Case cases[] = {
      {"Enter on the first item", {kEnter}, 1},
      {"Esc", {kEsc}, 0},
      {"Down then Enter", {kDownKey, kEnter}, 2},
      {"Up then Enter", {kUpKey, kEnter}, 4},
      {"'-' chooses -b", {'-'}, 2},
      {"';' chooses ;c", {';'}, 3},
      {"the space bar chooses ' d'", {' '}, 4},
  };
  for (const Case& c : cases) {
    boot(test_settings());
    video_init();
    const MenuId m = menu_create(7, 0, 0, 7, "a,-b,;c, d");
    press(c.keys);
    EXPECT_EQ(menu_run(m, 2, 2, 17), c.result) << c.name;
    EXPECT_EQ(current_window, 0) << c.name;
  }
}

// After every Up and Down exactly one row is reversed, across its whole width:
// the bar is taken off the old item before it is drawn on the new one.
TEST_F(MenuTest, EveryUpAndDownLeavesExactlyOneBar) {
  struct Move {
    uint16_t key;
    int bar_row;  // screen row of the bar afterwards
  };
  const Move moves[] = {
      {kDownKey, 10}, {kDownKey, 11}, {kDownKey, 12}, {kDownKey, 13}, {kDownKey, 14}, {kDownKey, 9},  // wraps to " CQ "
      {kUpKey, 14},  // wraps to " Message 2 "
      {kUpKey, 13},   {kUpKey, 12},   {kDownKey, 13}, {kUpKey, 12},   {kUpKey, 11},   {kUpKey, 10},  {kUpKey, 9},
  };
  std::vector<uint16_t> typed;
  for (const Move& move : moves) {
    typed.push_back(move.key);
    SCOPED_TRACE(testing::Message() << typed.size() << " keys");
    boot(test_settings());
    video_init();
    next_ns = 0;
    const MenuId m = menu_create(11, 1, 1, 15, kCanned);
    press(typed);
    EXPECT_THROW(menu_run(m, 8, 20, 1), OutOfKeys);  // waiting for the next key
    std::vector<int> bars;
    for (int r = 9; r <= 14; ++r) {
      int reversed = 0;
      for (int col = 21; col <= 32; ++col) reversed += screen_attr_at(r, col) == 0x79;
      EXPECT_TRUE(reversed == 0 || reversed == 12) << "row " << r << ": " << reversed << " cells";
      for (int col = 21; col <= 32; ++col) {
        const uint8_t attr = screen_attr_at(r, col);
        EXPECT_TRUE(attr == 0x79 || attr == 0x1F) << r << "," << col << ": " << int{attr};
      }
      if (reversed > 0) bars.push_back(r);
    }
    EXPECT_EQ(bars, std::vector<int>{move.bar_row});
  }
}

TEST_F(MenuTest, ChoiceIsKeptUntilEsc) {
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  press({kDownKey, kDownKey, kEnter});
  ASSERT_EQ(menu_run(m, 8, 20, 1), 3);
  press({kDownKey, kEnter});  // starts on " Equipment "
  EXPECT_EQ(menu_run(m, 8, 20, 1), 4);
  press({kEsc});
  EXPECT_EQ(menu_run(m, 8, 20, 1), 0);
  press({kEnter});
  EXPECT_EQ(menu_run(m, 8, 20, 1), 1);
}

TEST_F(MenuTest, KeysWaitingBeforeTheMenuOpensAreDiscarded) {
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  keys.press(kEnter, 0);  // already waiting when the menu opens
  press({kDownKey, kEnter});
  EXPECT_EQ(menu_run(m, 8, 20, 1), 2);
}

// A key that arrives at the same instant as a cursor key is already waiting
// when the bar has been redrawn, so it is discarded: the menu waits on with
// the bar where the cursor key put it.
TEST_F(MenuTest, KeysArrivingWhileTheBarIsRedrawnAreDiscarded) {
  struct Case {
    uint16_t first, second;
    int bar_row;
  };
  for (const Case& c :
       {Case{kDownKey, kEnter, 10}, Case{kDownKey, kDownKey, 10}, Case{kUpKey, ' ', 14}, Case{kUpKey, kEsc, 14}}) {
    boot(test_settings());
    video_init();
    const MenuId m = menu_create(11, 1, 1, 15, kCanned);
    keys.press(c.first, 1'000'000);
    keys.press(c.second, 1'000'000);
    EXPECT_EQ(bar_row_while_open(m), c.bar_row) << c.second;
    EXPECT_TRUE(keys.keys.empty()) << c.second;  // the second key did arrive
    EXPECT_NE(current_window, 0) << c.second;    // and the menu is still open
  }
}

TEST_F(MenuTest, FirstCharacterMatchesIgnoringBit0x20) {
  const MenuId m = menu_create(7, 0, 0, 7, "Alpha,quit,0 zero,Quiet");
  expect_table<uint16_t, int16_t>({{'a', 1}, {'A', 1}, {'q', 2}, {'Q', 2}, {16, 3}}, [&](uint16_t key) {
    press({key});
    return menu_run(m, 2, 2, 17);
  });
}

TEST_F(MenuTest, ReturnsToTheWindowThatWasActive) {
  const WindowId w = win_open(5, 10, 20, 60, 15, 2, 18);
  win_printf("typed");
  const std::vector<uint16_t> before = screen_snapshot();
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  press({kDownKey, kEnter});
  EXPECT_EQ(menu_run(m, 8, 20, 1), 2);
  EXPECT_EQ(current_window, w);
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(video_state.out_col, 6);
  EXPECT_EQ(video_state.text_attr, 0x2F);
}

TEST_F(MenuTest, InvalidIdTouchesNothing) {
  fill_screen_pattern();
  const std::vector<uint16_t> before = screen_snapshot();
  keys.press(kEnter, 0);
  EXPECT_EQ(menu_run(1, 8, 20, 1), -1);  // none created yet
  menu_create(11, 1, 1, 15, kCanned);
  for (MenuId bad : {MenuId{0}, MenuId{2}, MenuId{-1}, MenuId{21}}) {
    EXPECT_EQ(menu_run(bad, 8, 20, 1), -1) << bad;
  }
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(bios_cursor_shape(), 0x0607);
  EXPECT_EQ(keys.keys.size(), 1u);  // the key was never read
  EXPECT_TRUE(m().keyboard.queue.empty());
}

TEST_F(MenuTest, TwentyMenusAtMost) {
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(menu_create(1, 2, 3, 4, "a,b"), i);
  EXPECT_EQ(menu_create(1, 2, 3, 4, "a,b"), 0);
  EXPECT_EQ(menu_count, 20);
}

TEST_F(MenuTest, NoWindowStillRunsTheKeyLoop) {
  const MenuId m = menu_create(11, 1, 1, 15, kCanned);
  const std::vector<uint16_t> before = screen_snapshot();
  press({kDownKey, kDownKey, kEnter});
  EXPECT_EQ(menu_run(m, 20, 70, 1), 3);  // rows 20-27 do not fit the screen
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(bios_cursor_shape(), 0x0607);
}

TEST_F(MenuTest, NoHeapForTheMenuTableIsFatal) {
  m().heap_allocations_left = 0;
  try {
    menu_create(11, 1, 1, 15, kCanned);
    FAIL() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  bool found = false;
  for (int r = 0; r < 25; ++r)
    found = found || screen_text(r, 0, 79).find("Insufficient Memory : Menus") != std::string::npos;
  EXPECT_TRUE(found);
}

struct SplitCase {
  const char* name;
  std::string items;
  std::vector<std::string> expected;
};

class MenuSplit : public MenuTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(MenuSplit, ItemsFitTheRecord) {
  const SplitCase& c = GetParam();
  const MenuId m = menu_create(7, 0, 0, 7, c.items.c_str());
  ASSERT_EQ(m, 1);
  const MenuRecord& menu = menu_table[0];
  ASSERT_EQ(menu.item_count, static_cast<int16_t>(c.expected.size()));
  size_t longest = 0;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(std::string(menu.items[i].data()), c.expected[i]) << i;
    longest = std::max(longest, c.expected[i].size());
  }
  EXPECT_EQ(menu.longest_item, static_cast<int16_t>(longest));
  // It shows and closes like any other menu.
  press({kUpKey, kEnter});
  EXPECT_EQ(menu_run(m, 0, 0, 17), menu.item_count);
}

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("i" + std::to_string(i));
  return v;
}
std::string joined(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? ",i" : "i") + std::to_string(i);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Strings, MenuSplit,
    ::testing::Values(SplitCase{"blanks_kept", " a ,b  ", {" a ", "b  "}},
                      SplitCase{"twenty_items", joined(20), numbered(20)},
                      SplitCase{"past_twenty_dropped", joined(25), numbered(20)},
                      SplitCase{"long_item_cut_to_29", std::string(40, 'x') + ",y", {std::string(29, 'x'), "y"}},
                      SplitCase{"trailing_comma", "a,b,", {"a", "b"}},
                      SplitCase{"empty_middle_item_kept", "a,,b", {"a", "", "b"}}, SplitCase{"empty_string", "", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty item's zero byte with bit 0x20 set is a blank: the space bar
// chooses the first empty item before a later item that starts with a blank.
TEST_F(MenuTest, SpaceBarChoosesTheFirstEmptyItem) {
  const MenuId m = menu_create(7, 0, 0, 7, "a,, b");
  press({' '});
  EXPECT_EQ(menu_run(m, 0, 0, 17), 2);
  EXPECT_EQ(menu_table[0].last_choice, 1);
}

}  // namespace

namespace {

// Keys that note whether the break was on at every look at the keyboard.
struct BreakWatchingKeys : ScriptedKeys {
  bool break_on = true;
  std::vector<bool> on_at_fill;
  void set_break_handling(bool on) override { break_on = on; }
  void fill(bool wait) override {
    on_at_fill.push_back(break_on);
    ScriptedKeys::fill(wait);
  }
};

// The menu's waits are without break handling: Ctrl-C (code 3) is a key
// there, one that chooses nothing, and the break is back on once it returns.
TEST_F(MenuTest, ItsKeyWaitsAreWithoutBreakAndCtrlCIsAnOrdinaryKey) {
  BreakWatchingKeys watched;
  m().keyboard.source = &watched;
  const MenuId menu = menu_create(11, 1, 1, 15, kCanned);
  watched.press(3, 1'000'000);
  watched.press(kDownKey, 2'000'000);
  watched.press(3, 3'000'000);
  watched.press(kEnter, 4'000'000);
  EXPECT_EQ(menu_run(menu, 8, 20, 1), 2);
  ASSERT_FALSE(watched.on_at_fill.empty());
  EXPECT_EQ(std::count(watched.on_at_fill.begin(), watched.on_at_fill.end(), true), 0)
      << "a menu wait looked at the keyboard with the break on";
  EXPECT_TRUE(watched.break_on) << "the break stayed off after the menu";
  m().keyboard.source = &keys;
}

}  // namespace
