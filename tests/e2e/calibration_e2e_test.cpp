// SPDX-License-Identifier: GPL-3.0-or-later
// The timing calibration of the real program, on the virtual clock so the
// 30-second tone passes at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// After the program ends the terminal may scroll its last frame up one row to
// leave the cursor below it: rows are counted from where the notice landed
// (the first notice row is row 4 of the screen, or row 3 after that scroll).
int first_row(const TermSession& s) {
  for (int row = 0; row < s.rows(); ++row) {
    if (s.row_text(row).find("This tone will last for 30 seconds.") != std::string::npos) return row - 4;
  }
  return -100;  // not found
}

TermSession::Options virtual_machine() {
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_CLOCK", "virtual"}, {"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
  return o;
}

TEST(CalibrationE2E, ResultsStayReadableAfterTheProgramEnds) {
  TermSession s(virtual_machine());
  ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
  s.type("x");
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  const int top = first_row(s);
  ASSERT_TRUE(top == 0 || top == -1) << s.screen_dump();
  EXPECT_EQ(s.row_text(top + 4), padded(std::string(22, ' ') + "This tone will last for 30 seconds.    "));
  EXPECT_EQ(s.row_text(top + 11), padded(std::string(8, ' ') + "30000.000000"));
  EXPECT_EQ(s.row_text(top + 12), padded("Timing is 100.000000 Percent Accurate "));
  EXPECT_EQ(s.row_text(top + 14), padded("Accuracy should be within 1 percent for proper"));
  EXPECT_EQ(s.row_text(top + 15), padded("RTTY operation."));
  EXPECT_EQ(s.row_text(top + 17), padded("Proper delay value for this computer is --> 993"));
  EXPECT_EQ(s.row_text(top + 18), padded("Restart now to use the new delay value ......... "));
  EXPECT_EQ(s.cell(top + 17, 0).fg, 15);
  EXPECT_EQ(s.cell(top + 17, 0).bg, 1);
  EXPECT_EQ(file_bytes(s.cwd() + "/wavequiv.cfg"), "993");
}

TEST(CalibrationE2E, ASlowPassLengthGivesASmallerDelayWrittenForTheNextStart) {
  TermSession::Options o = virtual_machine();
  // A pass 31/30 of its usual length: 30000 ticks of 993 passes take 31 s.
  o.env.emplace_back("WAVEQUIVER_PASS_NS", "1040.61766");
  TermSession s(o);
  ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
  s.type("X");
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  const int top = first_row(s);
  ASSERT_TRUE(top == 0 || top == -1) << s.screen_dump();
  EXPECT_EQ(s.row_text(top + 11), padded(std::string(8, ' ') + "31000.000000"));
  EXPECT_EQ(s.row_text(top + 12), padded("Timing is 103.333330 Percent Accurate "));
  EXPECT_EQ(s.row_text(top + 17), padded("Proper delay value for this computer is --> 960"));
  EXPECT_EQ(file_bytes(s.cwd() + "/wavequiv.cfg"), "960");

  // The next start reads it: 30000 ticks of 960 passes now take 29969.79 ms.
  TermSession::Options again = o;
  again.cwd = s.cwd();
  TermSession t(again);
  ASSERT_TRUE(t.wait_text(11, "Select A, or X.")) << t.screen_dump();
  t.type("x");
  ASSERT_EQ(t.wait_exit(), 1) << t.screen_dump();
  t.pump();
  const int top_t = first_row(t);
  ASSERT_TRUE(top_t == 0 || top_t == -1) << t.screen_dump();
  EXPECT_EQ(t.row_text(top_t + 11), padded(std::string(8, ' ') + "29969.000000"));
}

// Under a file-size limit too small for the new value the program is not
// killed (SIGXFSZ): the figures are on the screen, the old file stands and
// nothing is left beside it, whether the file is replaced or written in place.
TEST(CalibrationE2E, AFileSizeLimitLeavesTheOldValueAndTheFiguresShown) {
  for (const bool hard_linked : {false, true}) {
    SCOPED_TRACE(hard_linked ? "hard-linked: written in place" : "replaced");
    TermSession::Options o = virtual_machine();
    char dir_template[] = "/tmp/wq-cal-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    o.cwd = dir_template;
    std::ofstream(o.cwd + "/wavequiv.cfg") << "12000";
    if (hard_linked) std::filesystem::create_hard_link(o.cwd + "/wavequiv.cfg", o.cwd + "/backup.cfg");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit two_bytes{2, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &two_bytes), 0);
    std::optional<TermSession> s;
    s.emplace(o);  // the program inherits the limit
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(s->wait_text(11, "Select A, or X.")) << s->screen_dump();
    s->type("x");
    ASSERT_EQ(s->wait_exit(), 1) << s->screen_dump();
    s->pump();
    const int top = first_row(*s);
    ASSERT_TRUE(top == 0 || top == -1) << s->screen_dump();
    EXPECT_EQ(s->row_text(top + 17), padded("Proper delay value for this computer is --> 993"));
    EXPECT_EQ(file_bytes(o.cwd + "/wavequiv.cfg"), "12000");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(o.cwd)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        hard_linked ? std::vector<std::string>{"backup.cfg", "wavequiv.cfg"} : std::vector<std::string>{"wavequiv.cfg"};
    EXPECT_EQ(names, expected);
    s.reset();
    std::filesystem::remove_all(o.cwd);
  }
}

}  // namespace
