// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/writer.h"

#include <algorithm>

#include "platform/term/cp437.h"

namespace {

const TermEncoding& encoding_of(const WriterState& st) { return st.encoding ? *st.encoding : default_encoding(); }

void append_number(std::string& out, int n) { out += std::to_string(n); }

// Rows and columns count from 0 here and from 1 on the terminal: row 0, column 0 goes out as 1;1.
// An unknown position (-1) equals no cell, so the address is then sent.
void move_to(std::string& out, WriterState& st, int row, int col) {
  if (st.pos_row == row && st.pos_col == col) return;
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, col + 1);
  out += 'H';
  st.pos_row = row;
  st.pos_col = col;
}

// -1 means unknown, so the next use sends its bytes again. Line drawing differs: the cell loop
// takes -1 for off, so callers send charset_reset and set it to 0 themselves.
void forget_terminal_state(WriterState& st) {
  st.sgr = -1;
  st.line_drawing = -1;
  st.pos_row = st.pos_col = -1;
  st.cursor_visible = st.cursor_block = -1;
}

// Word-wraps text into lines of at most width characters.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    std::string word = text.substr(i, j - i);
    i = j + 1;
    // Needs a width of at least 1: with 0 nothing would be cut and the loop would not end.
    // notice_frame returns early on zero columns.
    while (static_cast<int>(word.size()) > width) {  // a word longer than a line is cut
      if (!line.empty()) lines.push_back(line), line.clear();
      lines.push_back(word.substr(0, static_cast<size_t>(width)));
      word.erase(0, static_cast<size_t>(width));
    }
    if (line.empty()) line = word;
    else if (static_cast<int>(line.size() + 1 + word.size()) <= width) line += " " + word;
    else lines.push_back(line), line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string notice_frame(WriterState& st, const DisplayView& view, int term_rows, int term_cols) {
  const TermEncoding& enc = encoding_of(st);
  std::string out = "\x1b[0m" + enc.charset_reset + enc.cursor_hide + "\x1b[H\x1b[2J";
  forget_terminal_state(st);
  st.line_drawing = 0;
  st.cursor_visible = 0;
  if (term_rows <= 0 || term_cols <= 0) return out;
  // Leaves a margin on wide terminals: 80 columns wrap at 76, 24 use all 24.
  const int width = term_cols > 24 ? term_cols - 4 : term_cols;
  auto lines = wrap(too_small_notice(view.rows, view.cols, term_rows, term_cols), width);
  if (static_cast<int>(lines.size()) > term_rows) lines.resize(static_cast<size_t>(term_rows));
  const int top = (term_rows - static_cast<int>(lines.size())) / 2;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int left = (term_cols - static_cast<int>(lines[k].size())) / 2;
    move_to(out, st, top + static_cast<int>(k), left);
    out += lines[k];
    // The text may have ended in the last column, so the next move must send a full address.
    st.pos_row = st.pos_col = -1;
  }
  return out;
}

bool cell_blank(uint8_t ch, uint8_t attr, bool blink_mode) {
  const bool glyph_blank = ch == 0x00 || ch == 0x20 || ch == 0xFF;
  // With blinking on, bit 7 is no background bit: a space with attribute 0x87 is blank then, but
  // not with blinking off.
  const uint8_t bg_bits = blink_mode ? 0x70 : 0xF0;
  return glyph_blank && (attr & bg_bits) == 0;
}

}  // namespace

std::string too_small_notice(int need_rows, int need_cols, int have_rows, int have_cols) {
  return "Wavequiver needs a terminal of at least " + std::to_string(need_cols) + "x" + std::to_string(need_rows) +
         " (this one is " + std::to_string(have_cols) + "x" + std::to_string(have_rows) + "). Please enlarge it.";
}

std::string sgr_for_attribute(uint8_t attr, bool blink_mode) { return sgr_params(TermCaps{}, attr, blink_mode); }

const std::string& writer_restore_bytes(const WriterState& st) { return encoding_of(st).restore; }

void writer_invalidate(WriterState& st) { st.valid = false; }

// Gives the row just below the last one that shows something, or 0 when all are blank. With a
// notice up or nothing drawn it gives the terminal's height, which writer_exit_cursor turns into
// the bottom line.
int writer_exit_row(const WriterState& st) {
  if (st.notice || st.cols == 0) return st.term_rows;
  int last = -1;
  for (int r = 0; r < st.rows; ++r)
    for (int c = 0; c < st.cols; ++c) {
      const size_t i = (static_cast<size_t>(r) * st.cols + static_cast<size_t>(c)) * 2;
      if (!cell_blank(st.shadow[i], st.shadow[i + 1], st.blink_mode)) last = r;
    }
  return last + 1;
}

// A full 25-row frame gives row 25: on 30 rows the cursor goes there, on 25 rows it goes to row 24
// and a line end scrolls the screen up by one.
ExitCursor writer_exit_cursor(const WriterState& st, int term_rows) {
  const int row = writer_exit_row(st);
  if (row < term_rows) return {row, false};
  return {term_rows - 1, true};
}

std::string exit_cursor_bytes(ExitCursor at) {
  return "\x1b[" + std::to_string(at.row + 1) + ";1H" + (at.line_end ? "\r\n" : "");
}

// Returns the bytes that turn what st says is on the terminal into view. st is updated as if they
// were already sent, so they must go out whole and in order, or writer_invalidate must follow.
std::string writer_frame(WriterState& st, const DisplayView& view, int term_rows, int term_cols) {
  std::string out;
  if (term_rows != st.term_rows || term_cols != st.term_cols) {
    st.term_rows = term_rows;
    st.term_cols = term_cols;
    st.valid = false;
    st.notice = false;
  }

  // Bells first: they need no screen. A burst rings a few times, not hundreds.
  if (view.bells != st.bells) {
    const uint32_t n = std::min<uint32_t>(view.bells - st.bells, 3);
    out.append(n, '\a');
    // Takes the whole count, so bells beyond the third are dropped rather than rung by later
    // frames: 10 new ones ring 3 times.
    st.bells = view.bells;
  }

  if (term_rows < view.rows || term_cols < view.cols) {
    // The notice is sent once and stays until the terminal's size changes or the view fits; valid
    // is cleared so that the page is then drawn whole.
    if (!st.notice) {
      out += notice_frame(st, view, term_rows, term_cols);
      st.notice = true;
      st.valid = false;
    }
    return out;
  }
  st.notice = false;

  const size_t ncells = static_cast<size_t>(view.rows) * view.cols;
  if (st.rows != view.rows || st.cols != view.cols || st.blink_mode != view.blink || st.shadow.size() != ncells * 2)
    st.valid = false;
  const bool full = !st.valid;
  const TermEncoding& enc = encoding_of(st);
  if (full) {
    // Colours are reset before the clear, since many terminals erase with the current background.
    out += "\x1b[0m" + enc.charset_reset + "\x1b[H\x1b[2J";
    forget_terminal_state(st);
    st.line_drawing = 0;
    st.pos_row = st.pos_col = 0;
    st.rows = view.rows;
    st.cols = view.cols;
    st.blink_mode = view.blink;
    st.shadow.assign(ncells * 2, 0);
    st.valid = true;
  }

  for (int r = 0; r < view.rows; ++r) {
    for (int c = 0; c < view.cols; ++c) {
      const size_t i = (static_cast<size_t>(r) * view.cols + static_cast<size_t>(c)) * 2;
      uint8_t ch = 0x20, attr = 0x07;  // display off: a blank screen
      if (view.enabled && view.cells) ch = view.cells[i], attr = view.cells[i + 1];
      // A full redraw skips this test, as the zeroed shadow could match cells not yet drawn.
      // Otherwise unchanged cells send nothing, and the next changed one gets its own address from
      // move_to.
      if (!full && st.shadow[i] == ch && st.shadow[i + 1] == attr) continue;
      st.shadow[i] = ch;
      st.shadow[i + 1] = attr;
      move_to(out, st, r, c);
      const size_t mode = view.blink ? 1 : 0;
      // Compares ids rather than attributes, so neighbours that share an id send no colour bytes.
      if (enc.sgr_id[mode][attr] != st.sgr) {
        out += enc.sgr[mode][attr];
        st.sgr = enc.sgr_id[mode][attr];
      }
      const GlyphBytes& g = enc.glyphs[ch];
      if (g.line_drawing != (st.line_drawing == 1)) {
        out += g.line_drawing ? enc.acs_on : enc.acs_off;
        st.line_drawing = g.line_drawing ? 1 : 0;
      }
      out.append(g.bytes, g.len);
      if (++st.pos_col >= term_cols) st.pos_row = st.pos_col = -1;  // pending wrap: position unknown
    }
  }

  const uint8_t start = static_cast<uint8_t>(view.cursor_shape >> 8);
  const uint8_t end = static_cast<uint8_t>(view.cursor_shape & 0xFF);
  // The cursor is hidden by bit 0x20 of the start line, by a start below the end, or by a place
  // outside the page.
  const bool visible = view.enabled && !(start & 0x20) && (start & 0x1F) <= (end & 0x1F) &&
                       view.cursor_row < view.rows && view.cursor_col < view.cols;
  if (visible) {
    // A start in the upper half of the cell makes a block: with 8 lines, shape 0x0007 is a block
    // and 0x0607 an underline.
    const int block = (start & 0x1F) < view.cell_lines / 2 ? 1 : 0;
    if (block != st.cursor_block && !enc.cursor_block.empty()) {
      out += block ? enc.cursor_block : enc.cursor_underline;
      st.cursor_block = block;
    }
    // Moved last, as drawing cells left the position elsewhere, and before showing, so that it
    // does not appear at the old place.
    move_to(out, st, view.cursor_row, view.cursor_col);
    if (st.cursor_visible != 1) out += enc.cursor_show;
    st.cursor_visible = 1;
  } else if (st.cursor_visible != 0) {
    out += enc.cursor_hide;
    st.cursor_visible = 0;
  }
  return out;
}
