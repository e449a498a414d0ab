// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal writer: turns the displayed page into the bytes that bring the
// host terminal up to date. It keeps a shadow copy of what the terminal shows
// and sends only the cells that changed, in the terminal's encoding (its
// colours or reverse video and bold, its cursor controls, the code-page-437
// glyphs in UTF-8 or its line-drawing set and ASCII), no alternate screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/term/encoding.h"
#include "platform/video/display_view.h"

struct WriterState {
  bool valid = false;           // shadow matches the terminal; else the next frame redraws all
  std::vector<uint8_t> shadow;  // what each cell shows: glyph, attribute
  uint16_t rows = 0, cols = 0;  // of the shadow
  bool blink_mode = true;       // how attribute bit 7 was shown
  bool notice = false;          // the too-small notice is up, for term_rows x term_cols
  int term_rows = 0, term_cols = 0;
  std::shared_ptr<const TermEncoding> encoding;  // null: default_encoding()
  int sgr = -1;                                  // SGR state the terminal is in, as an sgr_id (-1: unknown)
  int line_drawing = -1;                         // the line-drawing set is on (-1: unknown)
  int pos_row = -1, pos_col = -1;                // where the terminal's cursor is (-1: unknown)
  int cursor_visible = -1;                       // as last sent (-1: unknown)
  int cursor_block = -1;
  uint32_t bells = 0;  // bells already rung
  bool bells_known = false;
};

// The bytes that take the terminal (term_rows x term_cols) from what st says
// it shows to view; updates st. Empty when nothing changed. A terminal smaller
// than the view gets a centred notice instead.
std::string writer_frame(WriterState& st, const DisplayView& view, int term_rows, int term_cols);

// The next frame redraws everything (after a resize, or when the terminal may
// have been written by someone else).
void writer_invalidate(WriterState& st);

// The row below the last frame's last non-blank row: where the cursor goes
// when the program ends, so the final screen stays readable.
int writer_exit_row(const WriterState& st);

// Where the cursor goes when the program ends, on a terminal of term_rows:
// the row below the last frame (0-based), or, when that is past the last row,
// the last row with a line end after it (the top row scrolls into the history).
struct ExitCursor {
  int row = 0;
  bool line_end = false;
};
ExitCursor writer_exit_cursor(const WriterState& st, int term_rows);
// The bytes that take the cursor there.
std::string exit_cursor_bytes(ExitCursor at);

// What puts the terminal back as it was before the program (attributes,
// character set, cursor shape, a shown cursor).
const std::string& writer_restore_bytes(const WriterState& st);

// SGR parameters for a PC attribute byte on a 16-colour terminal: "fg;bg" or "5;fg;bg".
std::string sgr_for_attribute(uint8_t attr, bool blink_mode);

// The notice shown while the terminal is too small.
std::string too_small_notice(int need_rows, int need_cols, int have_rows, int have_cols);
