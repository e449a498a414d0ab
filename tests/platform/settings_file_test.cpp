// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_settings.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using Env = TestEnv;

// The stream is a temporary, destroyed at the end of the statement. The text is therefore flushed
// and the file closed before a test hands the path to the reader.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(SettingsFile, ItsPathFollowsXdgConfigHomeThenHome) {
  // Each row holds XDG_CONFIG_HOME, HOME and the path wanted. Null means the variable is not set
  // at all, while "" means set but empty; the rows expect both to be treated alike. With no usable
  // value in either, the path is the empty string.
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"/x/cfg", "/home/op", "/x/cfg/wavequiver/settings"},
      {nullptr, "/home/op", "/home/op/.config/wavequiver/settings"},
      {"relative/cfg", "/home/op", "/home/op/.config/wavequiver/settings"},  // a relative one is ignored
      {"", "/home/op", "/home/op/.config/wavequiver/settings"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& [xdg, home, want] : cases) {
    Env env;
    // A null must leave the variable out of the map: a std::string cannot be assigned from a null
    // pointer.
    if (xdg) env.vars["XDG_CONFIG_HOME"] = xdg;
    if (home) env.vars["HOME"] = home;
    EXPECT_EQ(settings_file_path(env.lookup()), want) << (xdg ? xdg : "(unset)") << " " << (home ? home : "(unset)");
  }
}

// Each row a file's text: what it gives, or the start of the one line that
// refuses it (after the file's path).
TEST(SettingsFile, LinesAreTakenOrRefusedNamingTheFileAndTheLine) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> taken;
    const char* refusal;  // null: taken
  };
  const Case cases[] = {
      {"", {}, nullptr},
      {"# the rig\n\n   \nWAVEQUIVER_SIDETONE=700\n", {{"WAVEQUIVER_SIDETONE", "700"}}, nullptr},
      {"  WAVEQUIVER_SIDETONE = 700 \r\nWAVEQUIVER_RX=text:20:CQ = DE QX1A",
       {{"WAVEQUIVER_SIDETONE", "700"}, {"WAVEQUIVER_RX", "text:20:CQ = DE QX1A"}},
       nullptr},
      {"WAVEQUIVER_SIDETONE=700\nWAVEQUIVER_SIDETONE=800\n", {{"WAVEQUIVER_SIDETONE", "800"}}, nullptr},
      {"WAVEQUIVER_SIDETONE=700\nWAVEQUIVER_SIDETONE=loud\n",
       {},
       ":2: WAVEQUIVER_SIDETONE=loud: not understood; it accepts"},
      {"\n\nWAVEQUIVER_COM5=/dev/ttyS0\n",
       {},
       ":3: WAVEQUIVER_COM5 is not a setting of this program; the settings are"},
      {"WAVEQUIVER_CLOCK real\n", {}, ":1: not a setting line"},
      {"TERM=vt100\n", {}, ":1: TERM is not a setting of this program"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string path = dir.path().string() + "/settings";
    write_text(path, c.text);
    std::map<std::string, std::string> taken;
    const auto error = read_settings_file(path, taken);
    if (!c.refusal) {
      // The streamed message is evaluated only when the expectation fails, which is when there is
      // an error to dereference.
      EXPECT_FALSE(error) << *error;
      EXPECT_EQ(taken, c.taken) << c.text;
      // Refused rows stop short of comparing the map, so their {} says nothing about what a
      // half-read file leaves in it.
      continue;
    }
    ASSERT_TRUE(error) << c.text;
    // Only the start is compared, because the rest of the line lists what would have been
    // accepted.
    EXPECT_TRUE(error->starts_with(path + c.refusal)) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
  }
}

TEST(SettingsFile, NoFileIsNoSettingsButAFileThatCannotBeReadIsRefused) {
  ScopedTempDir dir;
  std::map<std::string, std::string> taken;
  EXPECT_FALSE(read_settings_file(dir.path().string() + "/none/settings", taken));
  EXPECT_FALSE(read_settings_file("", taken));
  // On Linux a directory can be opened for reading and fails only at the first read, so checking
  // the open alone would take it for an empty file.
  const auto error = read_settings_file(dir.path().string(), taken);  // a directory
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with(dir.path().string() + ": ")) << *error;
  EXPECT_TRUE(taken.empty());
}

TEST(SettingsFile, TheEnvironmentWinsOverTheFile) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/wavequiver";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  write_text(folder + "/settings", "WAVEQUIVER_SIDETONE=700\nWAVEQUIVER_CLOCK=virtual\n");
  // XDG_CONFIG_HOME leads to the file just written. The side tone is set in both places and must
  // come out as 900; the clock is set only in the file and must still get through.
  Env env{{{"XDG_CONFIG_HOME", dir.path().string()}, {"WAVEQUIVER_SIDETONE", "900"}}};
  MachineSettings s;
  ASSERT_FALSE(load_settings(env.lookup(), s));
  EXPECT_EQ(s.sidetone_hz, 900);
  EXPECT_EQ(s.clock, ClockKind::virtual_time);
  // A bad value in the environment is still the environment's to answer for.
  env.vars["WAVEQUIVER_SIDETONE"] = "loud";
  // The line starts with the variable, not with a file path, and the file's good 700 does not step
  // in for the bad value.
  const auto error = load_settings(env.lookup(), s);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("WAVEQUIVER_SIDETONE=loud: ")) << *error;
}
