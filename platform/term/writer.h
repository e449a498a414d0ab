// The terminal writer: turns the displayed page into the bytes that bring the
// host terminal up to date. It keeps a shadow copy of what the terminal shows
// and sends only the cells that changed, with SGR colours (30-37/90-97 on
// 40-47/100-107, whatever TERM says), DECSCUSR for the cursor shape, no
// alternate screen. Every cell goes out as its code-page-437 glyph in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/display_view.h"

struct WriterState {
  bool valid = false;             // shadow matches the terminal; else the next frame redraws all
  std::vector<uint8_t> shadow;    // what each cell shows: glyph, attribute
  uint16_t rows = 0, cols = 0;    // of the shadow
  bool blink_mode = true;         // how attribute bit 7 was shown
  bool notice = false;            // the too-small notice is up, for term_rows x term_cols
  int term_rows = 0, term_cols = 0;
  int sgr_fg = -1, sgr_bg = -1;   // SGR state the terminal is in (-1: unknown)
  bool sgr_blink = false;
  int pos_row = -1, pos_col = -1; // where the terminal's cursor is (-1: unknown)
  int cursor_visible = -1;        // as last sent (-1: unknown)
  int cursor_block = -1;
  uint32_t bells = 0;             // bells already rung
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

// SGR parameters for a PC attribute byte: "fg;bg" or "5;fg;bg".
std::string sgr_for_attribute(uint8_t attr, bool blink_mode);

// The notice shown while the terminal is too small.
std::string too_small_notice(int need_rows, int need_cols, int have_rows, int have_cols);
