// SPDX-License-Identifier: GPL-3.0-or-later
// The harness itself, driven with /bin/sh as the program in the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>

#include "tests/e2e/harness.h"

namespace {

// The path is absolute because the harness does not search PATH.
TermSession::Options sh(const std::string& script) {
  TermSession::Options o;
  o.binary = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(HarnessSmoke, ReadsPcColoursBackFromSgr) {
  // ANSI blue on red is PC 1 on 4; bright yellow on bright cyan is PC 14 on 11.
  TermSession s(sh(R"(printf '\033[34;41mA\033[93;106mB\033[0;5;37;40mC\033[0mD')"));
  // wait_exit returns the status after draining the output, so the cells can be read without
  // waiting for text.
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  const TermCell a = s.cell(0, 0), b = s.cell(0, 1), c = s.cell(0, 2), d = s.cell(0, 3);
  EXPECT_EQ(a.glyph, "A");
  EXPECT_EQ(a.fg, 1);
  EXPECT_EQ(a.bg, 4);
  EXPECT_FALSE(a.blink);
  EXPECT_EQ(b.fg, 14);
  EXPECT_EQ(b.bg, 11);
  EXPECT_TRUE(c.blink);
  EXPECT_EQ(c.fg, 7);
  EXPECT_EQ(d.fg, 7);  // default colours read as light grey on black
  EXPECT_EQ(d.bg, 0);
  EXPECT_FALSE(d.blink);
}

TEST(HarnessSmoke, KeepsUtf8GlyphsAndFullWidthRows) {
  // The octal bytes are the UTF-8 of the two box characters. The cursor move then leaves row 1
  // untouched.
  TermSession s(sh(R"(printf '\342\225\224\342\225\220x\r\n\033[3;5Hy')"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.cell(0, 0).glyph, "╔");
  EXPECT_EQ(s.cell(0, 1).glyph, "═");
  const std::string row0 = s.row_text(0);
  // Seven bytes but three columns: 3 + 3 + 1.
  EXPECT_EQ(row0.substr(0, 7), "╔═x");
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  // Column 5 of the escape sequence counts from 1, so y sits at index 4.
  EXPECT_EQ(s.row_text(2).find('y'), 4u);
}

TEST(HarnessSmoke, SeesCursorPositionShapeAndVisibility) {
  // Each read holds the shell at one cursor state until the test has seen it and types a return.
  TermSession s(sh(R"(printf '\033[4 q\033[10;20H'; read x; printf '\033[2 q\033[?25l'; read y)"));
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return t.cursor_row() == 9 && t.cursor_col() == 19 && t.cursor_shape() == VTERM_PROP_CURSORSHAPE_UNDERLINE;
  })) << s.screen_dump();
  EXPECT_TRUE(s.cursor_visible());
  s.type("\r");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return !t.cursor_visible() && t.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK;
  })) << s.screen_dump();
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(HarnessSmoke, TypedBytesReachTheProgram) {
  TermSession s(sh("read x; echo \"got:$x\"; exit 3"));
  s.type("abc\r");
  // The terminal echoes the typed abc as well, so the "got:" prefix is what proves that the
  // program read it.
  ASSERT_TRUE(s.wait_screen_text("got:abc")) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 3);
}

TEST(HarnessSmoke, StartsInAFreshDirectoryWithACleanEnvironment) {
  // ${USER-unset} prints "unset" only if USER is missing from the environment, which shows that
  // the test's own variables are not passed on.
  TermSession::Options o = sh("printf '%s|%s|%s|%s' \"$(pwd)\" \"$TERM\" \"$WQ_EXTRA\" \"${USER-unset}\"");
  o.env = {{"WQ_EXTRA", "yes"}};
  std::string dir;
  {
    TermSession s(o);
    // Copied, because it is used after the session is destroyed.
    dir = s.cwd();
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    ASSERT_EQ(s.wait_exit(), 0);
    // The text after the directory is 25 characters long; cutting there drops the blanks that fill
    // the row.
    EXPECT_EQ(s.row_text(0).substr(0, dir.size() + 25), dir + "|xterm-256color|yes|unset");
  }
  EXPECT_FALSE(std::filesystem::exists(dir));  // removed with the session
}

TEST(HarnessSmoke, ResizeReachesTheProgram) {
  TermSession s(sh("stty size; read x; stty size; read y"));
  ASSERT_TRUE(s.wait_text(0, "25 80")) << s.screen_dump();
  s.resize(30, 100);
  s.type("\r");
  ASSERT_TRUE(s.wait_screen_text("30 100")) << s.screen_dump();
  // Row 29 exists only after the resize; with 25 rows row_text would return an empty string.
  EXPECT_EQ(s.row_text(29).size(), 100u);
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(HarnessSmoke, SignalsAndTimeouts) {
  TermSession s(sh("echo ready; read x"));
  ASSERT_TRUE(s.wait_text(0, "ready"));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.wait_text(0, "never", 200));
  EXPECT_FALSE(s.wait_exit(100).has_value());
  // The two waits should take about 300 ms. The wide margin tolerates a busy host but catches a
  // wait that ignores its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  s.send_signal(SIGKILL);
  // The shell is blocked in read, so only the signal can end it; the expected value is 128 + 9 =
  // 137.
  EXPECT_EQ(s.wait_exit(), 128 + SIGKILL);
  EXPECT_EQ(s.row_text(0).substr(0, 5), "ready");  // the last screen stays readable
}

TEST(HarnessSmoke, CountsBells) {
  // The letters around the bells show that they are counted from a mixed stream, one for each BEL
  // byte.
  TermSession s(sh(R"(printf 'a\007b\007')"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.bells(), 2);
}

}  // namespace
