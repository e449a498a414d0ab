// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript through the real binary: what the simulated station sent and
// what was typed are in the file after each way the operator or the system
// stops the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(TranscriptE2E, WhatWasReceivedAndSentIsKeptThroughEveryStop) {
  struct Stop {
    const char* what;
    int signal;  // 0: Ctrl-C typed
  };
  const Stop stops[] = {{"Ctrl-C", 0}, {"hang-up", SIGHUP}, {"SIGTERM", SIGTERM}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.what);
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", "none"},
             {"WAVEQUIVER_RX", "text:20:CQ DE QX1A K"},
             {"WAVEQUIVER_TRANSCRIPT", "contact.txt"}};
    TermSession s(o);
    ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
    s.type("a{");
    ASSERT_TRUE(s.wait_screen_text("Com port number 0.")) << s.screen_dump();
    s.type("1\r[");
    ASSERT_TRUE(s.wait_screen_text("CQ DE QX1A K", 30000)) << s.screen_dump();
    s.type("QX2B");
    ASSERT_TRUE(s.wait_screen_text("QX2B", 30000)) << s.screen_dump();
    if (stop.signal == 0) {
      s.type("\x03");
    } else {
      s.send_signal(stop.signal);
    }
    ASSERT_TRUE(s.wait_exit().has_value()) << s.screen_dump();
    const std::string text = slurp(s.cwd() + "/contact.txt");
    EXPECT_NE(text.find("Z RX CQ DE QX1A K"), std::string::npos) << text;
    EXPECT_NE(text.find("Z TX QX2B\n"), std::string::npos) << text;
  }
}
