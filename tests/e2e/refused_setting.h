// SPDX-License-Identifier: GPL-3.0-or-later
// How the real program refuses a setting it cannot use: exit status 1 after
// one line, before the screen is taken.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

// The run s ends with status 1, its one line starting "wavequiver: " then
// setting (as NAME=VALUE) and ": ", and holding reason.
inline void expect_refused_setting(TermSession& s, const std::string& setting, const std::string& reason) {
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  const std::string& raw = s.raw_output();
  EXPECT_EQ(raw.rfind("wavequiver: " + setting + ": ", 0), 0u) << raw;
  EXPECT_NE(raw.find(reason), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
  EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "more than one line";
}
