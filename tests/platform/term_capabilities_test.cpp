// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal capabilities: what the terminfo database says for a few real
// terminal types, how TERM, NO_COLOR and the locale choose among them, and the
// bytes each set of capabilities encodes a frame with (fixed records, no terminal).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/term/capabilities.h"
#include "platform/term/cp437.h"
#include "platform/term/encoding.h"
#include "platform/term/writer.h"
#include "tests/support/table.h"

namespace {

TEST(TermCapabilities, ReadFromTheTerminfoDatabase) {
  struct Case {
    const char* term;
    int colours;
    const char* cursor_block;  // "" where the entry has no cursor shapes
    const char* cursor_hide;
    const char* acs_on;
    const char* attr_reset;
  };
  const Case cases[] = {
      {"xterm-256color", 256, "\x1b[2 q", "\x1b[?25l", "\x1b(0", "\x1b(B\x1b[m"},
      {"xterm-16color", 16, "\x1b[2 q", "\x1b[?25l", "\x1b(0", "\x1b(B\x1b[m"},
      {"xterm", 8, "\x1b[2 q", "\x1b[?25l", "\x1b(0", "\x1b(B\x1b[m"},
      {"linux", 8, "", "\x1b[?25l\x1b[?1c", "\x0e", "\x1b[m\x0f"},
      {"screen", 8, "", "\x1b[?25l", "\x0e", "\x1b[m\x0f"},
      {"vt100", 0, "", "", "\x0e", "\x1b[m\x0f"},  // the entry's $<2> padding dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    const auto caps = read_terminfo(c.term);
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(caps->colours, c.colours);
    EXPECT_EQ(caps->cursor_block, c.cursor_block);
    EXPECT_EQ(caps->cursor_underline, *c.cursor_block ? "\x1b[4 q" : "");
    EXPECT_EQ(caps->cursor_shape_reset, *c.cursor_block ? "\x1b[0 q" : "");
    EXPECT_EQ(caps->cursor_hide, c.cursor_hide);
    EXPECT_EQ(caps->acs_on, c.acs_on);
    EXPECT_EQ(caps->attr_reset, c.attr_reset);
    EXPECT_TRUE(caps->addressable);
    EXPECT_TRUE(caps->bold && caps->reverse && caps->blink);
  }
  // The Linux console draws lines from G1 once enacs has made it the line-drawing set.
  EXPECT_EQ(read_terminfo("linux")->acs_enable, "\x1b)0");
  EXPECT_EQ(read_terminfo("linux")->cursor_show, "\x1b[?25h\x1b[?0c");
  EXPECT_FALSE(read_terminfo("dumb")->addressable);  // no cup at all
  EXPECT_FALSE(read_terminfo("vt52")->addressable);  // cup, but not ANSI's
  EXPECT_TRUE(read_terminfo("vt52")->own_cursor_codes);
  EXPECT_FALSE(read_terminfo("dumb")->own_cursor_codes);
  // Entries the library refuses to set up are entries all the same, with nothing to draw with.
  for (const char* term : {"lpr", "tty33", "unknown"}) {
    const auto caps = read_terminfo(term);
    ASSERT_TRUE(caps.has_value()) << term;
    EXPECT_FALSE(caps->addressable) << term;
    EXPECT_FALSE(caps->unfit.empty()) << term;
  }
  EXPECT_TRUE(read_terminfo("xterm")->unfit.empty());
  EXPECT_FALSE(read_terminfo("wq-no-such-terminal").has_value());
  EXPECT_FALSE(read_terminfo("").has_value());
}

struct Env {
  std::map<std::string, std::string> vars;
  EnvLookup lookup() const {
    return [this](const char* name) -> const char* {
      const auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

TEST(TermCapabilities, ChoiceFromTermNoColorAndLocale) {
  struct Case {
    std::map<std::string, std::string> env;
    bool utf8;
    const char* error;  // the start of the line, or nullptr
    int colours;
    bool note;
  };
  const Case cases[] = {
      {{}, true, "wavequiver: TERM is not set; Wavequiver needs a terminal that can place the cursor", 0, false},
      {{{"TERM", ""}}, true, "wavequiver: TERM is not set;", 0, false},
      {{{"TERM", "dumb"}}, true, "wavequiver: TERM=dumb cannot place the cursor;", 0, false},
      {{{"TERM", "vt52"}},
       false,
       "wavequiver: TERM=vt52 is not an ANSI terminal: it places the cursor with codes of its own and has no "
       "colour, reverse video or bold to show the menu's bar with; Wavequiver needs an ANSI terminal, such as "
       "xterm or the Linux console (TERM=xterm-256color or TERM=linux)",
       0,
       false},
      // Entries the terminal library will not set up: there, and refused as what they are.
      {{{"TERM", "lpr"}},
       true,
       "wavequiver: TERM=lpr is a printing terminal, which cannot place the cursor; Wavequiver needs a terminal",
       0,
       false},
      {{{"TERM", "tty33"}},
       true,
       "wavequiver: TERM=tty33 is a printing terminal, which cannot place the cursor;",
       0,
       false},
      {{{"TERM", "unknown"}},
       true,
       "wavequiver: TERM=unknown is a placeholder that names no terminal in particular, which cannot place the "
       "cursor; Wavequiver needs a terminal that can place the cursor",
       0,
       false},
      {{{"TERM", "xterm-256color"}}, true, nullptr, 256, false},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, true, nullptr, 0, false},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, true, nullptr, 256, false},  // empty: not set
      {{{"TERM", "linux"}, {"NO_COLOR", "yes"}}, false, nullptr, 0, false},
      {{{"TERM", "wq-unknown"}}, true, nullptr, 8, true},
      {{{"TERM", "wq-unknown-256color"}}, false, nullptr, 256, true},
  };
  for (const auto& c : cases) {
    Env env{c.env};
    SCOPED_TRACE(env.vars.count("TERM") ? env.vars["TERM"] : "(unset)");
    const TerminalChoice choice = choose_terminal(env.lookup(), c.utf8);
    if (c.error) {
      ASSERT_TRUE(choice.error.has_value());
      EXPECT_EQ(choice.error->rfind(c.error, 0), 0u) << *choice.error;
      EXPECT_EQ(choice.error->find('\n'), std::string::npos);
      continue;
    }
    ASSERT_FALSE(choice.error.has_value()) << *choice.error;
    EXPECT_EQ(choice.caps.colours, c.colours);
    EXPECT_EQ(choice.caps.utf8, c.utf8);
    EXPECT_EQ(choice.note.has_value(), c.note);
  }
  // A TERM the database does not know: said after the program, with what was assumed.
  Env unknown{{{"TERM", "wq-unknown"}, {"NO_COLOR", "1"}}};
  const TerminalChoice guess = choose_terminal(unknown.lookup(), false);
  EXPECT_EQ(guess.note,
            "wavequiver: TERM=wq-unknown has no terminfo entry; the screen was drawn for an ANSI "
            "terminal without colour and VT100 line drawing");
  EXPECT_TRUE(guess.caps.cursor_block.empty());
  EXPECT_EQ(guess.caps.acs_on, "\x0e");
}

// Sets the locale variables for one test, and puts them back.
class LocaleEnv {
 public:
  LocaleEnv(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* n : kNames) {
      const char* v = getenv(n);
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    set("LC_ALL", lc_all);
    set("LC_CTYPE", lc_ctype);
    set("LANG", lang);
  }
  ~LocaleEnv() {
    for (const auto& [n, v] : saved_) set(n.c_str(), v ? v->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(TermCapabilities, LocaleCodesetDecidesUtf8) {
  // LC_ALL, LC_CTYPE, LANG (null: unset) -> UTF-8 or not.
  using Locale = std::tuple<const char*, const char*, const char*>;
  expect_table<Locale, bool>(
      {
          {{"C", nullptr, nullptr}, false},
          {{"C.UTF-8", nullptr, nullptr}, true},
          {{nullptr, nullptr, "C.UTF-8"}, true},
          {{nullptr, "C.UTF-8", "C"}, true},
          {{"C", "C.UTF-8", "C.UTF-8"}, false},  // LC_ALL wins
          {{"POSIX", nullptr, nullptr}, false},
          {{nullptr, nullptr, nullptr}, false},
          {{"xx_XX.UTF-8", nullptr, nullptr}, true},  // not installed: its name tells
          {{"xx_XX.ISO-8859-1", nullptr, nullptr}, false},
      },
      [](const char* lc_all, const char* lc_ctype, const char* lang) {
        LocaleEnv env(lc_all, lc_ctype, lang);
        return locale_is_utf8();
      });
}

TermCaps colours(int n) {
  TermCaps c;
  c.colours = n;
  return c;
}

TEST(TermEncoding, AttributesOnEachKindOfTerminal) {
  TermCaps no_blink = colours(16);
  no_blink.blink = false;
  TermCaps mono_no_rev = colours(0);
  mono_no_rev.reverse = false;
  TermCaps eight_no_bold = colours(8);
  eight_no_bold.bold = false;
  struct Case {
    TermCaps caps;
    uint8_t attr;
    bool blink_mode;
    const char* sgr;
  };
  const Case cases[] = {
      {colours(256), 0x1F, true, "\x1b[0;97;44m"},
      {colours(16), 0x87, true, "\x1b[0;5;37;40m"},
      {colours(16), 0x87, false, "\x1b[0;37;100m"},
      {no_blink, 0x87, true, "\x1b[0;37;40m"},
      // 8 colours: bright text as bold, bright backgrounds as their dark colour.
      {colours(8), 0x1F, true, "\x1b[0;1;37;44m"},
      {colours(8), 0x4E, true, "\x1b[0;1;33;41m"},
      {colours(8), 0xCE, false, "\x1b[0;1;33;41m"},
      {colours(8), 0x8E, true, "\x1b[0;1;5;33;40m"},
      {colours(8), 0x07, true, "\x1b[0;37;40m"},
      {colours(8), 0x08, true, "\x1b[0;1;30;40m"},
      {eight_no_bold, 0x1F, true, "\x1b[0;37;44m"},
      // No colour: lighter backgrounds reversed, bright text bold.
      {colours(0), 0x07, true, "\x1b[0m"},
      {colours(0), 0x00, true, "\x1b[0m"},  // black on black (a cleared screen) stays dark
      {colours(0), 0x77, true, "\x1b[0m"},
      {colours(0), 0x1F, true, "\x1b[0;1m"},
      {colours(0), 0x08, true, "\x1b[0m"},  // dark grey is not made bright
      {colours(0), 0x70, true, "\x1b[0;7m"},
      {colours(0), 0xF1, true, "\x1b[0;5;7m"},  // the menu bar, blinking
      {colours(0), 0x30, true, "\x1b[0;7m"},
      {colours(0), 0x4F, true, "\x1b[0;1m"},   // white on red: text still the lighter
      {colours(0), 0x6E, true, "\x1b[0;1m"},   // yellow on brown
      {colours(0), 0x61, true, "\x1b[0;7m"},   // blue on brown
      {colours(0), 0x87, false, "\x1b[0m"},    // dark grey background, darker than grey text
      {colours(0), 0xF8, false, "\x1b[0;7m"},  // bright white background
      {mono_no_rev, 0x70, true, "\x1b[0m"},
  };
  for (const auto& c : cases) {
    const TermEncoding e = make_encoding(c.caps);
    EXPECT_EQ(e.sgr[c.blink_mode ? 1 : 0][c.attr], c.sgr)
        << "colours " << c.caps.colours << " attr " << std::hex << int(c.attr) << " blink " << c.blink_mode;
  }
}

TermCaps ascii_terminal(const char* acs_map) {
  TermCaps c;
  c.utf8 = false;
  if (*acs_map) {
    c.acs_on = "\x1b(0";
    c.acs_off = "\x1b(B";
    c.acs_map = acs_map;
  }
  return c;
}

TEST(TermEncoding, GlyphsWithoutUtf8) {
  const char* vt100 = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  struct Case {
    TermCaps caps;
    uint8_t code;
    const char* bytes;
    bool line_drawing;
  };
  const Case cases[] = {
      {TermCaps{}, 0xC9, "\xe2\x95\x94", false},  // UTF-8: the code page's own glyph
      {ascii_terminal(vt100), 0xC9, "l", true},   // double corner drawn single
      {ascii_terminal(vt100), 0xDA, "l", true},
      {ascii_terminal(vt100), 0xCD, "q", true},
      {ascii_terminal(vt100), 0xBA, "x", true},
      {ascii_terminal(vt100), 0xBC, "j", true},
      {ascii_terminal(vt100), 0xCE, "n", true},
      {ascii_terminal(vt100), 0xB1, "a", true},
      {ascii_terminal(vt100), 0xF8, "f", true},
      {ascii_terminal(vt100), 0xDB, "#", false},  // this acsc has no solid block
      {ascii_terminal("0\x7f"
                      "llqq"),
       0xDB, "#", false},                           // a mapping onto DEL is not taken
      {ascii_terminal("0#llqq"), 0xDB, "#", true},  // the terminal's own character for it
      {ascii_terminal("+>"), 0xC9, "+", false},
      {ascii_terminal(""), 0xC9, "+", false},
      {ascii_terminal(""), 0xCD, "-", false},
      {ascii_terminal(""), 0xB3, "|", false},
      {ascii_terminal(vt100), 'A', "A", false},
      {ascii_terminal(vt100), 0x82, "e", false},
      {ascii_terminal(vt100), 0x9A, "U", false},
      {ascii_terminal(vt100), 0x01, "?", false},
      {ascii_terminal(vt100), 0x00, " ", false},
      {ascii_terminal(vt100), 0xFF, " ", false},
      {ascii_terminal(vt100), 0x7F, "?", false},
  };
  for (const auto& c : cases) {
    const TermEncoding e = make_encoding(c.caps);
    const GlyphBytes& g = e.glyphs[c.code];
    EXPECT_EQ(std::string(g.bytes, g.len), c.bytes) << std::hex << int(c.code) << " acsc " << c.caps.acs_map;
    EXPECT_EQ(g.line_drawing, c.line_drawing) << std::hex << int(c.code);
  }
}

TEST(TermEncoding, NoGlyphIsAControlOnAnyTerminal) {
  TermCaps hostile = ascii_terminal("l\x0eq\x1bx\x9b");
  for (const TermCaps& caps : {TermCaps{}, ascii_terminal(""),
                               ascii_terminal("``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"), hostile}) {
    const TermEncoding e = make_encoding(caps);
    for (int code = 0; code < 256; ++code) {
      const GlyphBytes& g = e.glyphs[static_cast<size_t>(code)];
      ASSERT_GE(g.len, 1) << code;
      if (caps.utf8) continue;  // the UTF-8 table is checked in Writer tests
      ASSERT_EQ(g.len, 1) << code;
      EXPECT_TRUE(g.bytes[0] >= 0x20 && g.bytes[0] < 0x7F) << "code " << code << " gives " << int(g.bytes[0]);
    }
  }
}

TEST(TermEncoding, RestoreBytesFollowTheTerminal) {
  TermCaps vt = ascii_terminal("qqll");
  vt.attr_reset = "\x1b[m\x0f";
  vt.cursor_block = vt.cursor_underline = vt.cursor_shape_reset = vt.cursor_hide = vt.cursor_show = "";
  TermCaps vt_utf8 = vt;
  vt_utf8.utf8 = true;
  EXPECT_EQ(make_encoding(TermCaps{}).restore, "\x1b[0m\x1b[0 q\x1b[?25h");
  EXPECT_EQ(make_encoding(vt).restore, "\x1b[m\x0f\x1b(B");  // the line-drawing set left too
  EXPECT_EQ(make_encoding(vt_utf8).restore, "\x1b[m\x0f");
}

// A page of blanks with a few cells set, for the writer.
struct Page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 80 * 2);
  DisplayView view;
  Page() {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    view.rows = 25;
    view.cols = 80;
    view.cells = cells.data();
    view.cursor_row = 3;
    view.cursor_col = 4;
  }
  void put(int row, int col, const std::vector<uint8_t>& codes, uint8_t attr) {
    for (size_t k = 0; k < codes.size(); ++k) {
      const size_t i = (static_cast<size_t>(row) * 80 + static_cast<size_t>(col) + k) * 2;
      cells[i] = codes[k];
      cells[i + 1] = attr;
    }
  }
};

TEST(TermEncoding, WriterSwitchesTheLineDrawingSetOnlyAroundFrames) {
  TermCaps caps = ascii_terminal("jjkkllmmqqxx");
  caps.acs_enable = "\x1b)0";
  caps.acs_on = "\x0e";
  caps.acs_off = "\x0f";
  Page p;
  p.put(2, 10, {0xC9, 0xCD, 0xCD, 0xBB, 'O', 'K', 0xBA}, 0x1F);
  WriterState st;
  st.encoding = std::make_shared<const TermEncoding>(make_encoding(caps));
  const std::string full = writer_frame(st, p.view, 25, 80);
  EXPECT_EQ(full.rfind("\x1b[0m\x1b)0\x0f\x1b[H\x1b[2J", 0), 0u);  // enabled and left at every redraw
  EXPECT_NE(full.find("\x0elqqk\x0fOK\x0ex\x1b[0;37;40m\x0f "), std::string::npos);
  // A change inside the frame: the set is switched on for it, and off again for text.
  p.put(2, 11, {0xC4}, 0x1F);
  p.put(2, 14, {'N'}, 0x1F);
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\x1b[3;12H\x1b[0;97;44m\x0eq\x1b[3;15H\x0fN\x1b[4;5H");
  // The too-small notice is plain text: the set is left before it.
  p.put(2, 12, {0xC4}, 0x1F);
  const std::string notice = writer_frame(st, p.view, 10, 40);
  EXPECT_EQ(notice.rfind("\x1b[0m\x1b)0\x0f\x1b[?25l\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(notice.find('\x0e'), std::string::npos);
}

TEST(TermEncoding, WriterLeavesOutWhatTheTerminalCannotDo) {
  TermCaps caps = colours(0);
  caps.cursor_block = caps.cursor_underline = caps.cursor_shape_reset = caps.cursor_hide = caps.cursor_show = "";
  Page p;
  p.put(0, 0, {'A', 'B'}, 0x1F);
  p.put(0, 2, {'C'}, 0x1E);  // another colour, the same bold: no new SGR
  p.view.cursor_shape = 0x0007;
  WriterState st;
  st.encoding = std::make_shared<const TermEncoding>(make_encoding(caps));
  const std::string out = writer_frame(st, p.view, 25, 80);
  EXPECT_NE(out.find("\x1b[0;1mABC\x1b[0m "), std::string::npos);
  EXPECT_EQ(out.find(" q"), std::string::npos);  // no DECSCUSR
  EXPECT_EQ(out.find("?25"), std::string::npos);
  p.view.cursor_shape = 0x2000;  // hidden: nothing can say so
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "");
}

}  // namespace
