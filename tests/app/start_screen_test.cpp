// SPDX-License-Identifier: GPL-3.0-or-later
// The start screen as it lands in video memory, and the A/X choice.
#include <array>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/program_entry.h"
#include "app/run_state.h"
#include "morse/pc_hardware.h"
#include "platform/console/console.h"
#include "platform/io/port_bus.h"
#include "platform/pc.h"
#include "platform/video/video_hardware.h"
#include "tests/support/screen_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows/windows_test.h"

namespace {

// Rows 0-24 of the start screen as written (only what con_write put there).
const std::array<std::string, 14> kWritten = {
    "",
    "",
    "",
    std::string(8, ' ') + std::string(63, '*'),
    std::string(8, ' ') + "*" + std::string(5, ' ') + "This is the CW RECEIVE/XMIT program for the TRV-410" +
        std::string(5, ' ') + "*",
    std::string(8, ' ') + std::string(63, '*'),
    "",
    std::string(24, ' ') + "A. Transmit/Receive Morse Code",
    "",
    std::string(24, ' ') + "X. Configuration Speed Test" + std::string(3, ' '),
    "",
    std::string(24, ' ') + "Select A, or X." + " ",
    "",
    "",
};

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

std::vector<uint8_t> page0() {
  const uint8_t* p = video_text_cell(0, 0, 0);
  return std::vector<uint8_t>(p, p + 80 * 25 * 2);
}

class StartScreenTest : public WindowsTest {
 protected:
  ScopedTempDir dir;  // no configuration file unless a test writes one
  RunState run;
};

TEST_F(StartScreenTest, EveryRowWithItsAttributes) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  program_start(run);
  for (uint16_t row = 0; row < 25; ++row) {
    SCOPED_TRACE(row);
    const std::string written = row < kWritten.size() ? kWritten[row] : "";
    EXPECT_EQ(screen_row_text(row), padded(written));
    // Written cells are bright white on blue; the rest keep the clear's
    // colours, blue with the foreground of before (light grey).
    for (uint16_t col = 0; col < 80; ++col) {
      EXPECT_EQ(screen_cell_attr(row, col), col < written.size() ? 0x1F : 0x17) << "col " << col;
    }
  }
  EXPECT_EQ(con_text_row(), 14);
  EXPECT_EQ(con_text_col(), 0);
}

TEST_F(StartScreenTest, TheMissingFileMessageIsClearedAway) {
  program_start(run);  // no file: the message is written, then the screen replaces it
  for (uint16_t row = 0; row < 25; ++row) {
    EXPECT_EQ(screen_row_text(row).find("Can't open"), std::string::npos) << "row " << row;
  }
  EXPECT_EQ(screen_row_text(11), padded(kWritten[11]));
}

// The sender only reloads the timer, so the speaker gate must be open from the
// start, in square-wave mode at the (inaudible) start pitch.
TEST_F(StartScreenTest, StartUpOpensTheSpeakerGate) {
  std::vector<PortAccess> writes;
  m().ports.set_tracer([&](const PortAccess& a) {
    if (a.write && (a.port == 0x42 || a.port == 0x43 || a.port == 0x61)) writes.push_back(a);
  });
  program_start(run);
  const uint16_t divisor = pit_divisor(START_SPEAKER_HZ);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0], (PortAccess{true, 0x43, 0xB6}));
  EXPECT_EQ(writes[1], (PortAccess{true, 0x42, static_cast<uint8_t>(divisor & 0xFF)}));
  EXPECT_EQ(writes[2], (PortAccess{true, 0x42, static_cast<uint8_t>(divisor >> 8)}));
  EXPECT_EQ(writes[3].port, 0x61);
  EXPECT_EQ(writes[3].value & 3, 3);
}

struct ChoiceCase {
  const char* name;
  std::vector<uint16_t> keys;  // key words, as the keyboard queues them
  uint8_t chosen;
  size_t left;  // key words still unread after the choice
};

uint16_t ch(char c) { return Keyboard::ascii(static_cast<uint8_t>(c)); }

const std::vector<ChoiceCase> kChoices = {
    {"A", {ch('A')}, 'A', 0},
    {"a", {ch('a')}, 'a', 0},
    {"X", {ch('X')}, 'X', 0},
    {"x", {ch('x')}, 'x', 0},
    {"Enter, Esc and letters are ignored", {ch('\r'), 0x1B, ch('b'), ch('q'), ch(' '), ch('x')}, 'x', 0},
    {"F7 is 0 then 65, an A", {Keyboard::extended(65)}, 'A', 0},
    {"Up (0, 72) and Alt+X (0, 45) are ignored", {Keyboard::extended(72), Keyboard::extended(45), ch('a')}, 'a', 0},
    {"keys after the choice stay waiting", {ch('7'), ch('X'), ch('a'), ch('q')}, 'X', 2},
};

TEST_F(StartScreenTest, TheChoice) {
  for (const auto& c : kChoices) {
    SCOPED_TRACE(c.name);
    m().keyboard.queue.clear();
    m().keyboard.pending.reset();
    for (uint16_t k : c.keys) m().keyboard.push(k);
    EXPECT_EQ(start_menu_choice(), c.chosen);
    EXPECT_EQ(m().keyboard.queue.size(), c.left);
  }
}

TEST_F(StartScreenTest, IgnoredKeysChangeNothingOnTheScreenAndTheMenuKeepsWaiting) {
  program_start(run);
  const auto before = page0();
  const uint8_t text_row = con_text_row();
  for (uint16_t k : {ch('\r'), uint16_t{0x1B}, ch('b'), ch('Z'), ch('1'), Keyboard::extended(72),
                     Keyboard::extended(59), ch('\b'), ch('\t')}) {
    keys.press(k, 1'000'000);
  }
  EXPECT_THROW(start_menu_choice(), OutOfKeys);  // still waiting when the keys ran out
  EXPECT_EQ(page0(), before);
  EXPECT_EQ(con_text_row(), text_row);
}

TEST_F(StartScreenTest, ChoiceXRunsTheCalibrationWhichEndsTheProgram) {
  keys.type("qx");
  try {
    program_entry();
    FAIL() << "program_entry returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(screen_row_text(4).substr(22, 35), "This tone will last for 30 seconds.");
}

}  // namespace

namespace {

// A, a and F7 enter transceive mode; its quit key '}' ends the program there
// with its banner, which only transceive mode writes.
TEST_F(StartScreenTest, ChoiceAEntersTransceiveMode) {
  const std::vector<std::pair<const char*, uint16_t>> cases = {
      {"A", ch('A')}, {"a", ch('a')}, {"F7", Keyboard::extended(65)}};
  for (const auto& [name, key] : cases) {
    SCOPED_TRACE(name);
    boot(test_settings());
    keys.press(key);
    keys.press(ch('}'));
    try {
      program_entry();
      FAIL() << "program_entry returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.status, 1);
    }
    bool banner = false;
    for (uint16_t row = 0; row < 25; ++row) {
      banner = banner || screen_row_text(row).find("Thank-you for running Wavequiver!") != std::string::npos;
    }
    EXPECT_TRUE(banner);
    EXPECT_TRUE(keys.keys.empty());
  }
}

}  // namespace
