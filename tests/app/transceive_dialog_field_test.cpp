// SPDX-License-Identifier: GPL-3.0-or-later
// The "%i" line of the speed and port dialogs stays inside the dialog: a long
// line shows its tail in the cells after the prompt, the frame and every other
// window are untouched while it is typed and after the dialog closes, and the
// number read is still the whole line's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/receive_port.h"
#include "app/speed_control.h"
#include "tests/app/transceive_fixture.h"

namespace {

struct FieldCase {
  const char* name;
  void (*open)(TransceiveState&, RunState&);
  uint16_t prompt_row;  // the field is columns 64 to 67 of this row
  std::string digits;
  const char* tail;   // the field's four cells while the line is typed
  char right_frame;   // the dialog's frame right after the field
  int refreshed_row;  // a row the command rewrites after the dialog, or -1
  int16_t (*read)(const TransceiveState&, const RunState&);
  int16_t value;  // the low 16 bits of the whole number
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class DialogField : public TransceiveTest, public ::testing::WithParamInterface<FieldCase> {
 protected:
  // The page with the dialog open after typing keys (no Enter): the dialog
  // waits for the rest of its line.
  std::vector<uint8_t> open_with(const std::string& typed) {
    keys.keys.clear();
    fresh();
    run = RunState{};
    enter();
    keys.type(typed);
    EXPECT_THROW(GetParam().open(transceive_state, run), OutOfKeys);
    return screen_bytes();
  }
};

TEST_P(DialogField, ALongLineShowsItsTailAndLeavesEveryOtherCellAlone) {
  const FieldCase& c = GetParam();
  const uint16_t row = c.prompt_row;

  // While it is typed: the same page as with nothing typed, but for the field.
  const std::vector<uint8_t> prompt_only = open_with("");
  const std::vector<uint8_t> typing = open_with(c.digits);
  for (size_t i = 0; i < typing.size(); ++i) {
    const size_t cell = i / 2;
    const bool field_char = i % 2 == 0 && cell / 80 == row && cell % 80 >= 64 && cell % 80 <= 67;
    if (field_char) continue;
    ASSERT_EQ(typing[i], prompt_only[i]) << c.name << " row " << cell / 80 << " col " << cell % 80;
  }
  EXPECT_EQ(cells(row, 64, 67), c.tail) << c.name;
  EXPECT_EQ(screen_row_text(row)[68], c.right_frame) << c.name;

  // After Enter the dialog is gone and the page is as before it opened.
  keys.keys.clear();
  fresh();
  run = RunState{};
  enter();
  const std::vector<uint8_t> before = screen_bytes();
  keys.type(c.digits + "\r");
  c.open(transceive_state, run);
  const std::vector<uint8_t> after = screen_bytes();
  for (size_t i = 0; i < after.size(); ++i) {
    if (static_cast<int>(i / 160) == c.refreshed_row) continue;
    ASSERT_EQ(after[i], before[i]) << c.name << " row " << i / 160 << " col " << i % 160 / 2;
  }
  EXPECT_EQ(c.read(transceive_state, run), c.value) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogField,
    ::testing::Values(
        // 96 nines and 1234: 10^100 - 10^4 + 1234, whose low 16 bits are -8766.
        FieldCase{"speed", [](TransceiveState& ts, RunState&) { speed_dialog(ts); }, 12, std::string(96, '9') + "1234",
                  "1234", '\xB3', 1, [](const TransceiveState& ts, const RunState&) { return ts.speed_wpm; }, -8766},
        // 1, 98 zeros and 2: 10^99 + 2, whose low 16 bits are 2, so COM2 is chosen.
        FieldCase{"port", [](TransceiveState&, RunState& run) { receive_port_dialog(run); }, 13,
                  "1" + std::string(98, '0') + "2", "0002", '\xBA', -1,
                  [](const TransceiveState&, const RunState& run) { return static_cast<int16_t>(run.rx_port); },
                  0x2FE}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
