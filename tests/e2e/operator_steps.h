// SPDX-License-Identifier: GPL-3.0-or-later
// What an operator types to get from the start screen to keying, as the
// end-to-end tests type it. A failed wait is a fatal failure of the test:
// call these through ASSERT_NO_FATAL_FAILURE where the test goes on after them.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

// A, then '{': the port dialog alone, answered with port. Transceive mode at
// 25 wpm with that port as the receive port: keys typed now are sent.
inline void start_on_port(TermSession& s, int port) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_screen_text("Speed = 25")) << s.screen_dump();
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("Please specify Com port number")) << s.screen_dump();
  s.type(std::to_string(port) + "\r");
}

// A, then ']': the port dialog answered with port, then the speed dialog with
// wpm, until the status line shows the new speed.
inline void start_on_port_at(TermSession& s, int port, int wpm) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_screen_text("Speed = 25")) << s.screen_dump();
  s.type("]");
  ASSERT_TRUE(s.wait_screen_text("Please specify Com port number")) << s.screen_dump();
  s.type(std::to_string(port) + "\r");
  ASSERT_TRUE(s.wait_screen_text("Enter a speed between 5 and 52")) << s.screen_dump();
  s.type(std::to_string(wpm) + "\r");
  ASSERT_TRUE(s.wait_screen_text("Speed = " + std::to_string(wpm) + " ")) << s.screen_dump();
}
