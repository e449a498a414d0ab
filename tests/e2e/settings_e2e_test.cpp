// SPDX-License-Identifier: GPL-3.0-or-later
// What the real program does with bad platform settings and without a
// terminal: one line naming the problem, exit status 1, nothing drawn.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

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

// Runs the binary with standard input, output and error on pipes; gives the
// exit status and what it wrote to standard output and standard error.
struct PipedRun {
  int status = -1;
  std::string out, err;
};

std::string drain(int fd) {
  std::string s;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

PipedRun run_piped() {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::string binary = WQ_BINARY;
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  PipedRun r;
  if (rc != 0) {
    ADD_FAILURE() << "spawn failed";
    return r;
  }
  // A choice that must never be read. The program may have ended already: a
  // write to its closed stdin must fail with EPIPE here, not kill the test.
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  [[maybe_unused]] const ssize_t wrote = ::write(in[1], "x", 1);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::close(in[1]);
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(SettingsE2E, WithoutATerminalOneLineAndExit1) {
  char dir[] = "/tmp/wq-e2e-pipe-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir), 0);
  const PipedRun r = run_piped();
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
