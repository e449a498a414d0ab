// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/capabilities.h"

#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <strings.h>
// The library's own reading of an entry (as its tools use it) tells an entry
// it refuses to set up from a name it has no entry for.
#define NCURSES_INTERNALS 1
#include <term.h>
#include <term_entry.h>

namespace {

// Terminfo strings carry delays as $<n>; a terminal emulator needs none.
std::string without_padding(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* end = s + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        s = end;
        continue;
      }
    }
    out += *s;
  }
  return out;
}

// A string capability of the current entry, empty when it has none.
std::string cap_string(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(s);
}

// A parameterised capability with its parameters filled in.
std::string cap_with(const std::string& cap, long a, long b = 0) {
  if (cap.empty()) return {};
  const char* s = tiparm(cap.c_str(), a, b);
  return s ? std::string(s) : std::string();
}

bool name_says_utf8(const char* locale) {
  if (!locale) return false;
  const std::string l = locale;
  for (const char* tag : {".utf8", ".UTF-8", ".utf-8", ".UTF8"})
    if (l.find(tag) != std::string::npos) return true;
  return false;
}

// For a TERM the database does not know: what nearly every terminal
// emulator does (ECMA-48 colours and cursor addressing, the VT100 line-drawing
// set), without the cursor shapes only some have.
TermCaps ansi_guess(const std::string& term) {
  TermCaps c;
  c.colours = term.find("256col") != std::string::npos ? 256 : 8;
  c.cursor_block.clear();
  c.cursor_underline.clear();
  c.cursor_shape_reset.clear();
  c.acs_enable = "\x1b)0";
  c.acs_on = "\x0e";
  c.acs_off = "\x0f";
  c.acs_map = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  return c;
}

const char* const kWhatIsNeeded =
    "Wavequiver needs a terminal that can place the cursor, such as xterm or the Linux console "
    "(TERM=xterm-256color or TERM=linux)";
const char* const kAnsiNeeded =
    "Wavequiver needs an ANSI terminal, such as xterm or the Linux console (TERM=xterm-256color or TERM=linux)";

// Whether the database holds an entry of that name, whatever is in it.
bool has_entry(const std::string& term) {
  char file[PATH_MAX];
  TERMTYPE2 entry{};
  if (_nc_read_entry2(term.c_str(), file, &entry) != 1) return false;  // 1: read
  _nc_free_termtype2(&entry);
  return true;
}

// An entry with nothing a screen can be drawn with.
TermCaps unfit_entry(const char* what) {
  TermCaps c;
  c.colours = 0;
  c.bold = c.reverse = c.blink = false;
  c.addressable = false;
  c.cursor_block.clear();
  c.cursor_underline.clear();
  c.cursor_shape_reset.clear();
  c.cursor_hide.clear();
  c.cursor_show.clear();
  c.unfit = what;
  return c;
}

}  // namespace

std::optional<TermCaps> read_terminfo(const std::string& term) {
  int err = 0;
  if (term.empty()) return std::nullopt;
  if (setupterm(term.c_str(), -1, &err) != 0) {
    // A refused entry may be loaded all the same (a printing terminal's is).
    if (cur_term) del_curterm(cur_term);
    // Refused: a printing terminal (1), or a generic placeholder that names
    // no terminal in particular, which the library reports as it does a
    // missing entry (0).
    if (err == 1) {
      // The library keeps the printing terminal's entry as the current one.
      if (cur_term) del_curterm(cur_term);
      return unfit_entry("a printing terminal");
    }
    if (err == 0 && has_entry(term)) return unfit_entry("a placeholder that names no terminal in particular");
    return std::nullopt;
  }
  TermCaps c;
  const int colours = tigetnum("colors");
  c.colours = colours >= 16 ? colours : colours >= 8 ? 8 : 0;
  c.bold = !cap_string("bold").empty();
  c.reverse = !cap_string("rev").empty();
  c.blink = !cap_string("blink").empty();
  const std::string cup = cap_string("cup");
  c.addressable = cap_with(cup, 4, 9) == "\x1b[5;10H";
  c.own_cursor_codes = !cup.empty() && !c.addressable;
  // DECSCUSR only where the entry says the terminal has it (the Ss/Se extension).
  const std::string ss = cap_string("Ss");
  c.cursor_block = cap_with(ss, 2);
  c.cursor_underline = cap_with(ss, 4);
  // Shape 0 is the terminal's own default, as its user configured it (Se, where
  // the entry has it, names one fixed shape instead).
  c.cursor_shape_reset = cap_with(ss, 0);
  if (c.cursor_shape_reset.empty() && !ss.empty()) c.cursor_shape_reset = cap_string("Se");
  c.cursor_hide = cap_string("civis");
  c.cursor_show = cap_string("cnorm");
  if (c.cursor_hide.empty() || c.cursor_show.empty()) c.cursor_hide.clear(), c.cursor_show.clear();
  c.attr_reset = cap_string("sgr0");
  if (c.attr_reset.empty()) c.attr_reset = "\x1b[0m";
  c.acs_on = cap_string("smacs");
  c.acs_off = cap_string("rmacs");
  c.acs_map = cap_string("acsc");
  if (c.acs_on.empty() || c.acs_off.empty() || c.acs_map.empty()) c.acs_on.clear(), c.acs_off.clear();
  else c.acs_enable = cap_string("enacs");
  del_curterm(cur_term);
  return c;
}

TerminalChoice choose_terminal(const EnvLookup& env, bool utf8_locale) {
  TerminalChoice choice;
  const char* term = env("TERM");
  if (term == nullptr || *term == '\0') {
    choice.error = std::string("wavequiver: TERM is not set; ") + kWhatIsNeeded;
    return choice;
  }
  const std::string name = term;
  if (name == "dumb") {
    choice.error = "wavequiver: TERM=dumb cannot place the cursor; " + std::string(kWhatIsNeeded);
    return choice;
  }
  if (auto caps = read_terminfo(name)) {
    if (!caps->unfit.empty()) {
      choice.error =
          "wavequiver: TERM=" + name + " is " + caps->unfit + ", which cannot place the cursor; " + kWhatIsNeeded;
      return choice;
    }
    if (caps->own_cursor_codes) {
      // A VT52 and its kind: the screen is drawn in ANSI's codes throughout,
      // and without any attribute the menu's bar could not be seen at all.
      const bool plain = caps->colours == 0 && !caps->reverse && !caps->bold;
      choice.error =
          "wavequiver: TERM=" + name + " is not an ANSI terminal: it places the cursor with codes of its own" +
          (plain ? " and has no colour, reverse video or bold to show the menu's bar with" : "") + "; " + kAnsiNeeded;
      return choice;
    }
    if (!caps->addressable) {
      choice.error = "wavequiver: TERM=" + name + " cannot place the cursor; " + kWhatIsNeeded;
      return choice;
    }
    choice.caps = *caps;
  } else {
    choice.caps = ansi_guess(name);
    choice.note = "wavequiver: TERM=" + name + " has no terminfo entry; the screen was drawn for an ANSI terminal";
  }
  const char* no_color = env("NO_COLOR");
  if (no_color && *no_color) choice.caps.colours = 0;
  choice.caps.utf8 = utf8_locale;
  if (choice.note) {
    *choice.note +=
        choice.caps.colours ? " with " + std::to_string(choice.caps.colours) + " colours" : " without colour";
    if (!utf8_locale) *choice.note += " and VT100 line drawing";
  }
  return choice;
}

TerminalChoice choose_terminal_from_environment() {
  return choose_terminal([](const char* name) { return getenv(name); }, locale_is_utf8());
}

bool locale_is_utf8() {
  // A locale object of its own rather than setlocale: other threads may be
  // formatting text while the terminal is set up.
  bool utf8 = false;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* codeset = nl_langinfo_l(CODESET, loc);
    utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    freelocale(loc);
  } else {
    // The locale named is not installed: its name still says what the terminal was set up for.
    const char* named = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = getenv(var);
      if (v && *v) {
        named = v;
        break;
      }
    }
    utf8 = name_says_utf8(named);
  }
  return utf8;
}
