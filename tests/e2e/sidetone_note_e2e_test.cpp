// SPDX-License-Identifier: GPL-3.0-or-later
// A side tone asked for but never heard is told after the program ends: with
// no sound device to open, one line once the terminal is back; with a device,
// or with no side tone asked for, nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/support/private_alsa.h"

namespace {

struct Case {
  bool device;  // the sound system has an output device
  const char* sidetone;
  bool told;
};

TEST(SidetoneNoteE2E, OneLineAfterExitWhenNoSoundDeviceCouldBeOpened) {
  const Case cases[] = {
      {false, "700", true},
      {false, "0", false},
      {true, "700", false},
  };
  char dir[] = "/tmp/wq_sidetone_note_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string with_device = write_private_alsa(std::string(dir) + "/with", {PacedDevice("default")});
  const std::string without = write_private_alsa(std::string(dir) + "/without", {});
  const std::string note = "wavequiver: WAVEQUIVER_SIDETONE=700: no sound device could be opened";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device ? "device " : "no device ") + c.sidetone);
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", "auto"},
             {"WAVEQUIVER_SIDETONE", c.sidetone},
             {"ALSA_CONFIG_PATH", c.device ? with_device : without},
             {"WAVEQUIVER_RX", "idle"}};
    TermSession s(o);
    ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
    s.type("a");
    ASSERT_TRUE(s.wait_screen_text("Speed = 25")) << s.screen_dump();
    s.type("}");
    ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
    s.pump();
    const std::string& raw = s.raw_output();
    const size_t at = raw.find(note);
    if (!c.told) {
      EXPECT_EQ(at, std::string::npos) << raw.substr(at == std::string::npos ? 0 : at);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(raw.find(note, at + 1), std::string::npos) << "told more than once";
    EXPECT_GT(at, raw.rfind("\x1b[?25h")) << "the note came before the terminal was restored";
    EXPECT_NE(raw.find("so the side tone was silent\r\n", at), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
