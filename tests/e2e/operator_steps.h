// SPDX-License-Identifier: GPL-3.0-or-later
// What an operator types to get from the start screen to keying or
// receiving, as the end-to-end tests type it, and what the receive window
// shows. A failed wait is a fatal failure of the test: call these through
// ASSERT_NO_FATAL_FAILURE where the test goes on after them.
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

// A, then '{': the port dialog answered with COM1, then '[' back to
// receiving from it. Waits only for the dialog, not for the receiving.
inline void receive_on_com1(TermSession& s) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_screen_text("Wavequiver")) << s.screen_dump();
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("Com port number 0.")) << s.screen_dump();
  s.type("1\r[");
}

// The receive window's inside (rows 4 to 12, columns 1 to 78), row after row.
inline std::string receive_window(const TermSession& t) {
  std::string text;
  for (int r = 4; r <= 12; ++r) {
    for (int c = 1; c <= 78; ++c) text += t.cell(r, c).glyph;
  }
  return text;
}
