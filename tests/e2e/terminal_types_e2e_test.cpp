// SPDX-License-Identifier: GPL-3.0-or-later
// The same screens on different terminals: TERM, the locale and NO_COLOR
// decide the bytes, and libvterm reads back frames, text and a menu bar that
// can still be told apart, in colour or without.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

struct Setting {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  bool utf8;                  // the locale, and so the emulator, is UTF-8
  int colours;                // 16: bright colours by SGR 90-97; 8: bright text bold; 0: none
  const char* double_corner;  // how the double-lined windows' top-left corner reads back
  const char* double_line;
};

const Setting kSettings[] = {
    {"xterm-256color", {{"TERM", "xterm-256color"}}, true, 16, "╔", "═"},
    {"xterm", {{"TERM", "xterm"}}, true, 8, "╔", "═"},
    {"linux C", {{"TERM", "linux"}, {"LC_ALL", "C"}}, false, 8, "┌", "─"},
    {"vt100 C", {{"TERM", "vt100"}, {"LC_ALL", "C"}}, false, 0, "┌", "─"},
    {"xterm-256color C", {{"TERM", "xterm-256color"}, {"LC_ALL", "C"}}, false, 16, "┌", "─"},
    {"xterm-256color NO_COLOR", {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, true, 0, "╔", "═"},
};

TermSession::Options options(const Setting& s) {
  TermSession::Options o;
  o.env = s.env;
  o.env.emplace_back("WAVEQUIVER_AUDIO", "none");
  o.env.emplace_back("WAVEQUIVER_RX", "idle");
  o.utf8 = s.utf8;
  return o;
}

// Every SGR parameter the program sent.
std::set<int> sgr_params(const std::string& raw) {
  std::set<int> seen;
  for (size_t i = raw.find("\x1b["); i != std::string::npos; i = raw.find("\x1b[", i + 1)) {
    size_t j = i + 2;
    while (j < raw.size() && ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';')) ++j;
    if (j >= raw.size() || raw[j] != 'm') continue;
    int n = 0;
    for (size_t k = i + 2; k <= j; ++k) {
      if (raw[k] == ';' || raw[k] == 'm') seen.insert(n), n = 0;
      else n = n * 10 + (raw[k] - '0');
    }
  }
  return seen;
}

// The column where text starts on row, or -1.
int find_column(const TermSession& s, int row, const std::string& text) {
  for (int c = 0; c + static_cast<int>(text.size()) <= s.cols(); ++c) {
    std::string here;
    for (int k = 0; k < static_cast<int>(text.size()); ++k) here += s.cell(row, c + k).glyph;
    if (here == text) return c;
  }
  return -1;
}

// What a PC colour pair reads back as on this setting.
void expect_colours(const Setting& s, const TermCell& c, int fg, int bg, const char* where) {
  if (s.colours == 16) {
    EXPECT_EQ(c.fg, fg) << where;
    EXPECT_EQ(c.bg, bg) << where;
  } else if (s.colours == 8) {
    EXPECT_EQ(c.fg, fg & 7) << where;
    EXPECT_EQ(c.bg, bg & 7) << where;
    EXPECT_EQ(c.bold, (fg & 8) != 0) << where;
  } else {
    EXPECT_FALSE(c.reverse) << where;  // light text on a dark ground: shown as it is, bright as bold
    EXPECT_EQ(c.bold, fg > 8) << where;
  }
}

TEST(TerminalTypesE2E, StartScreenTransceiveScreenAndMenuOnEachTerminal) {
  for (const Setting& set : kSettings) {
    SCOPED_TRACE(set.name);
    TermSession s(options(set));
    ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
    EXPECT_EQ(s.row_text(4).substr(8, 63), "*     This is the CW RECEIVE/XMIT program for the TRV-410     *");
    expect_colours(set, s.cell(4, 8), 15, 1, "start screen");

    s.type("a");
    // Until the last window's frame is drawn (the windows open one after the other).
    ASSERT_TRUE(s.wait_for([](const TermSession& t) {
      return t.row_text(1).find("Speed = 25") != std::string::npos &&
             t.row_text(14).find("Transmit") != std::string::npos && t.cell(24, 79).glyph != " ";
    })) << s.screen_dump();
    // The status window's single frame and the two double-framed windows.
    EXPECT_EQ(s.cell(0, 0).glyph, "┌") << s.screen_dump();
    EXPECT_EQ(s.cell(0, 40).glyph, "─");
    EXPECT_EQ(s.cell(1, 0).glyph, "│");
    EXPECT_EQ(s.cell(2, 79).glyph, "┘");
    for (int top : {3, 14}) {
      EXPECT_EQ(s.cell(top, 0).glyph, set.double_corner) << top << "\n" << s.screen_dump();
      EXPECT_EQ(s.cell(top, 10).glyph, set.double_line) << top;
    }
    EXPECT_EQ(s.cell(24, 79).glyph, set.utf8 ? "╝" : "┘");
    EXPECT_NE(s.row_text(3).find("Receive"), std::string::npos);
    expect_colours(set, s.cell(3, 0), 15, 2, "receive frame");

    // The port dialog: a double frame on red.
    s.type("{");
    ASSERT_TRUE(s.wait_screen_text("Please specify Com port number")) << s.screen_dump();
    EXPECT_EQ(s.cell(10, 12).glyph, set.double_corner) << s.screen_dump();
    expect_colours(set, s.cell(11, 20), 15, 4, "port dialog");
    s.type("4\r");
    ASSERT_TRUE(s.wait_for([](const TermSession& t) { return t.row_text(11).find("Com port") == std::string::npos; }))
        << s.screen_dump();

    s.type("/");
    // The bar stands out from the item below it, in colour or in reverse
    // video (waited for: the menu is drawn before its bar).
    int bar_row = -1, item_row = -1, col = -1;
    const bool bar_seen = s.wait_for([&](const TermSession& t) {
      bar_row = item_row = col = -1;
      for (int r = 0; r < t.rows(); ++r) {
        if (find_column(t, r, " CQ DX ") >= 0) item_row = r;
        const int at = find_column(t, r, " CQ   ");
        if (at >= 0 && bar_row < 0) bar_row = r, col = at + 1;
      }
      if (bar_row < 0 || item_row < 0) return false;
      const TermCell bar = t.cell(bar_row, col), item = t.cell(item_row, col);
      return bar.fg != item.fg || bar.bg != item.bg || bar.reverse != item.reverse;
    });
    ASSERT_TRUE(bar_seen) << s.screen_dump();
    if (set.colours == 0) {
      EXPECT_TRUE(s.cell(bar_row, col).reverse);
    }
    EXPECT_EQ(s.cell(bar_row, col - 2).glyph, s.cell(item_row, col - 2).glyph);  // the menu's side frame
    EXPECT_NE(s.cell(bar_row, col - 2).glyph, " ");

    s.type("\x1b");
    s.type("}");
    EXPECT_EQ(s.wait_exit(), 1);

    const std::set<int> params = sgr_params(s.raw_output());
    for (int p : params) {
      if (set.colours < 16) {
        EXPECT_FALSE(p >= 90 && p <= 107) << "bright colour SGR " << p;
      }
      if (set.colours == 0) {
        EXPECT_FALSE(p >= 30 && p <= 49) << "colour SGR " << p;
      }
    }
    if (!set.utf8) {
      for (unsigned char ch : s.raw_output()) ASSERT_LT(ch, 0x80) << "a byte outside ASCII in a C locale";
    }
  }
}

TEST(TerminalTypesE2E, CursorShapeOnlyWhereTheTerminalHasIt) {
  struct Case {
    const char* term;
    bool shapes;
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"linux", false}, Case{"vt100", false}}) {
    TermSession::Options o;
    o.env = {{"TERM", c.term}, {"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
    TermSession s(o);
    ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
    s.type("a");
    ASSERT_TRUE(s.wait_screen_text("Speed = 25")) << s.screen_dump();
    s.type("}");
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_EQ(s.raw_output().find(" q") != std::string::npos, c.shapes) << c.term;
  }
}

TEST(TerminalTypesE2E, NoUsableTermIsOneLineAndExit1BeforeTheScreen) {
  for (const char* term : {"", "dumb"}) {
    TermSession::Options o;
    // The device is never tried: the terminal is refused first.
    o.env = {{"TERM", term}, {"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_COM1", "/dev/wq-no-such-device"}};
    TermSession s(o);
    EXPECT_EQ(s.wait_exit(), 1) << term;
    const std::string line = std::string("wavequiver: ") +
                             (*term ? "TERM=dumb cannot place the cursor" : "TERM is not set") +
                             "; Wavequiver needs a terminal that can place the cursor, such as xterm or the Linux "
                             "console (TERM=xterm-256color or TERM=linux)\r\n";
    EXPECT_EQ(s.raw_output(), line) << term;
  }
}

TEST(TerminalTypesE2E, AnUnknownTermRunsAsAnAnsiTerminalAndSaysSoAfter) {
  TermSession::Options o;
  o.env = {{"TERM", "wq-no-such-terminal"}, {"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
  TermSession s(o);
  ASSERT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
  EXPECT_EQ(s.cell(4, 8).fg, 7);  // 8 colours: bright white as bold white
  EXPECT_TRUE(s.cell(4, 8).bold);
  s.type("a");
  ASSERT_TRUE(s.wait_text(3, "Receive")) << s.screen_dump();
  EXPECT_EQ(s.cell(3, 0).glyph, "╔");
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_NE(s.raw_output().find("wavequiver: TERM=wq-no-such-terminal has no terminfo entry; the screen was drawn "
                                "for an ANSI terminal with 8 colours\r\n"),
            std::string::npos)
      << s.screen_dump();
}

}  // namespace
