// SPDX-License-Identifier: GPL-3.0-or-later
// What the real program does with bad platform settings and without a
// terminal: one line naming the problem, exit status 1, nothing drawn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/piped_run.h"

namespace {

struct BadSetting {
  const char* name;
  const char* value;
};

const std::vector<BadSetting> kBad = {
    {"WAVEQUIVER_CLOCK", "fast"},   {"WAVEQUIVER_AUDIO", "x.mp3"},  {"WAVEQUIVER_PASS_NS", "-1"},
    {"WAVEQUIVER_COM2", "ttyS0"},   {"WAVEQUIVER_RX", "text:0:CQ"}, {"WAVEQUIVER_SIDETONE", "loud"},
    {"WAVEQUIVER_REALTIME", "yes"},
    {"WAVEQUIVER_PASS_NS", "1000000000"}, {"WAVEQUIVER_PASS_NS", "0.0001"},
    // Terminals with an entry that cannot place the cursor, or not in ANSI's codes.
    {"TERM", "unknown"},            {"TERM", "lpr"},                {"TERM", "tty33"},
    {"TERM", "vt52"},
};

TEST(SettingsE2E, ABadValueGivesOneLineNamingTheVariableAndNothingDrawn) {
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.name);
    TermSession::Options o;
    o.env = {{bad.name, bad.value}};
    TermSession s(o);
    ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
    s.pump();
    const std::string row0 = s.row_text(0);
    EXPECT_EQ(row0.rfind("wavequiver: ", 0), 0u) << row0;
    EXPECT_NE(row0.find(std::string(bad.name) + "=" + bad.value), std::string::npos) << row0;
    // The one line (wrapped when longer than a row), then nothing.
    const std::string& raw = s.raw_output();
    ASSERT_GE(raw.size(), 2u);
    const size_t rows_used = (raw.size() - 2 + 79) / 80;
    for (int row = static_cast<int>(rows_used); row < 25; ++row) {
      EXPECT_EQ(s.row_text(row), std::string(80, ' ')) << "row " << row;
    }
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "more than one line";
  }
}

TEST(SettingsE2E, WithoutATerminalOneLineAndExit1) {
  char dir[] = "/tmp/wq-e2e-pipe-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir), 0);
  // A choice that must never be read, on standard input.
  const PipedResult r = run_binary_fed("x", {});
  const bool wrote_config = ::access("wavequiv.cfg", F_OK) == 0;
  ASSERT_EQ(::chdir(old), 0);
  ::rmdir(dir);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wavequiver: standard input and output must be a terminal\n");
  EXPECT_FALSE(wrote_config) << "the program ran on without a terminal";
}

}  // namespace

// The saved settings reach the real program, the environment wins over them,
// and a bad line stops it before the screen with one line naming the file and
// the line.
TEST(SettingsE2E, SavedSettingsAreReadBeforeTheEnvironment) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> env;
    const char* refusal;  // after "wavequiver: <file>"; null: the program starts
  };
  const Case cases[] = {
      {"# saved\nWAVEQUIVER_SIDETONE=loud\n", {}, ":2: WAVEQUIVER_SIDETONE=loud: not understood"},
      {"WAVEQUIVER_COM1=/nonexistent/ttyS9\n", {}, nullptr},
      {"WAVEQUIVER_COM1=/nonexistent/ttyS9\n", {{"WAVEQUIVER_COM1", "sim"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    char folder[] = "/tmp/wq_saved_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = std::string(folder) + "/wavequiver";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = dir + "/settings";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.file, f);
    std::fclose(f);
    TermSession::Options o;
    o.env = c.env;
    o.env.emplace_back("XDG_CONFIG_HOME", folder);
    TermSession s(o);
    const bool device_named = std::string(c.file).find("COM1") != std::string::npos && c.env.empty();
    if (c.refusal || device_named) {
      ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
      s.pump();
      const std::string want =
          c.refusal ? "wavequiver: " + path + c.refusal : "wavequiver: WAVEQUIVER_COM1=/nonexistent/ttyS9";
      EXPECT_EQ(s.row_text(0).rfind(want.substr(0, 80), 0), 0u) << s.screen_dump();
    } else {
      EXPECT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
    }
    std::remove(path.c_str());
    rmdir(dir.c_str());
    rmdir(folder);
  }
}
