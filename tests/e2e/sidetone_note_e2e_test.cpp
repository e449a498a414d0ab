// SPDX-License-Identifier: GPL-3.0-or-later
// A side tone asked for but never heard is told after the program ends: with
// no sound device to open, one line once the terminal is back; with a device,
// or with no side tone asked for, nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.h"

namespace {

struct Case {
  const char* sdl_driver;  // SDL's audio driver: one that does not exist makes the open fail
  const char* sidetone;
  bool told;
};

TEST(SidetoneNoteE2E, OneLineAfterExitWhenNoSoundDeviceCouldBeOpened) {
  const Case cases[] = {
      {"wq_no_such_driver", "700", true},
      {"wq_no_such_driver", "0", false},
      {"dummy", "700", false},
  };
  const std::string note = "wavequiver: WAVEQUIVER_SIDETONE=700: no sound device could be opened";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sdl_driver) + " " + c.sidetone);
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", "auto"},
             {"WAVEQUIVER_SIDETONE", c.sidetone},
             {"SDL_AUDIODRIVER", c.sdl_driver},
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
}

}  // namespace
