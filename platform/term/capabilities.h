// SPDX-License-Identifier: GPL-3.0-or-later
// What the host terminal can show: read from its terminfo entry, then narrowed
// by the environment (NO_COLOR, the locale's codeset). The encoding turns it
// into the bytes a frame is made of; nothing here writes to the terminal.
#pragma once

#include <optional>
#include <string>

#include "platform/settings.h"

struct TermCaps {
  // 0: no colour; 8: SGR 30-37/40-47 only; 16 or more: also the bright
  // colours as SGR 90-97 and bright backgrounds as 100-107.
  int colours = 16;
  bool bold = true;         // SGR 1
  bool reverse = true;      // SGR 7
  bool blink = true;        // SGR 5
  bool utf8 = true;         // the locale's codeset is UTF-8: glyphs go out as UTF-8
  bool addressable = true;  // places the cursor with ANSI CUP (ESC [ row ; col H)
  // Places the cursor, but with codes of its own (a VT52's ESC Y row col).
  bool own_cursor_codes = false;
  // An entry the terminal library will not run a screen on: "a printing
  // terminal" (hardcopy) or "a placeholder" (a generic type such as
  // "unknown"); empty for any other. Such an entry places no cursor.
  std::string unfit;
  // Cursor shape: empty when the terminal cannot change it.
  std::string cursor_block = "\x1b[2 q", cursor_underline = "\x1b[4 q", cursor_shape_reset = "\x1b[0 q";
  // Cursor visibility: empty when the terminal cannot hide its cursor.
  std::string cursor_hide = "\x1b[?25l", cursor_show = "\x1b[?25h";
  std::string attr_reset = "\x1b[0m";
  // Line-drawing set (terminfo enacs, smacs, rmacs, acsc): acs_map holds pairs
  // of a VT100 line-drawing letter and what this terminal shows it with.
  // Empty acs_on: no line-drawing set.
  std::string acs_enable, acs_on, acs_off, acs_map;
};

// The capabilities of a terminal type from the terminfo database; nullopt when
// it has no entry. Padding ($<..>) is dropped from every string. An entry the
// library will not set up (a printing terminal, a placeholder) has none of
// the capabilities, and says which it is.
std::optional<TermCaps> read_terminfo(const std::string& term);

// How the screen is drawn, or the line that says why it cannot be.
struct TerminalChoice {
  std::optional<std::string> error;  // the program cannot run on this terminal
  std::optional<std::string> note;   // what was assumed, for after the program ends
  TermCaps caps;
};

// From TERM, NO_COLOR and whether the locale's codeset is UTF-8. TERM unset,
// empty or "dumb", an entry that cannot place the cursor, or one that places
// it with codes other than ANSI's, is an error; a TERM without an entry gets
// an ANSI terminal of 8 colours and a note.
TerminalChoice choose_terminal(const EnvLookup& env, bool utf8_locale);
// The same from this process's environment and locale: made once, where the
// program starts, and handed to the terminal when it is taken.
TerminalChoice choose_terminal_from_environment();

// The locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8; a locale that
// is not installed is judged by its name. The C library's locale is left alone.
bool locale_is_utf8();
