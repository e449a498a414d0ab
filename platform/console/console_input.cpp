// SPDX-License-Identifier: GPL-3.0-or-later
// The formatted console input "%i": a line typed with echo at the hardware
// cursor, then a C-style integer taken from its start.
//
// The line comes from the keyboard's type-ahead queue, so keys typed before the
// read began start the line. Editing: Backspace (8, or 127 as many terminals
// send it) erases the last character and its echo; Enter (13) ends the line;
// Tab counts as a blank. A two-byte key (0, scan code) is dropped whole, and so
// are other control codes: none of them can be part of a number. The line holds
// at most kLineMax characters; keys beyond that are ignored until Backspace or
// Enter. Whatever the number does not take is thrown away with its line, so a
// stray letter spoils one read only, never every later one.
//
// In a field (a dialog's cells after its prompt) the line is re-rendered after
// every edit: its tail in the field's cells, blanks after it, the cursor after
// it. Cells are written in place with their own attribute, never through the
// teletype, so the last cell of a row cannot wrap or scroll the screen.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"

namespace {

constexpr size_t kLineMax = 127;

struct InputLine {
  std::array<uint8_t, kLineMax> text{};
  size_t length = 0;
};

// Where the line is shown: width 0 echoes through the teletype without bound.
struct EntryField {
  uint8_t page = 0;
  uint8_t row = 0;
  uint8_t col = 0;
  uint8_t width = 0;
};

// The field starts at the cursor and ends at the screen's right edge at most.
EntryField field_at_cursor(uint8_t cells) {
  EntryField f;
  if (cells == 0) return f;
  const BiosMode mode = bios_get_mode();
  const BiosCursor cur = bios_get_cursor(mode.page);
  const unsigned cols = mode.cols == 0 ? 1u : mode.cols;
  f.page = mode.page;
  f.row = cur.row;
  f.col = static_cast<uint8_t>(std::min<unsigned>(cur.col, cols - 1));
  f.width = static_cast<uint8_t>(std::min<unsigned>(cells, cols - f.col));
  return f;
}

void put_field_cell(const EntryField& f, unsigned i, uint8_t c) {
  bios_set_cursor_pos(f.page, f.row, static_cast<uint8_t>(f.col + i));
  const uint8_t attr = static_cast<uint8_t>(bios_read_cell(f.page) >> 8);
  bios_write_cells(f.page, c, attr, 1);
}

// Pre: f.width > 0. Post: the field's cells hold the line's tail and blanks;
// the cursor follows the tail (on the field's last cell at the screen's edge).
void render(const EntryField& f, const InputLine& line) {
  const size_t shown = std::min<size_t>(line.length, f.width);
  const size_t first = line.length - shown;
  for (unsigned i = 0; i < f.width; ++i) put_field_cell(f, i, i < shown ? line.text[first + i] : ' ');
  const unsigned cols = std::max<unsigned>(bios_get_mode().cols, 1u);
  const unsigned after = std::min<unsigned>(f.col + static_cast<unsigned>(shown), cols - 1);
  bios_set_cursor_pos(f.page, f.row, static_cast<uint8_t>(after));
}

void append(const EntryField& f, InputLine& line, uint8_t c) {
  line.text[line.length++] = c;
  if (f.width == 0) {
    con_printf("%c", static_cast<char>(c));
  } else {
    render(f, line);
  }
}

void erase_last(const EntryField& f, InputLine& line) {
  if (line.length == 0) return;
  --line.length;
  if (f.width == 0) {
    con_printf("\b \b");
  } else {
    render(f, line);
  }
}

// Reads one line up to Enter. Pre: none. Post: line holds what was typed.
void read_line(const EntryField& f, InputLine& line) {
  line.length = 0;
  for (;;) {
    uint8_t c = kb_getch();
    if (c == 0) {  // extended key: its scan code follows and is no character
      kb_getch();
      continue;
    }
    if (c == KEY_ENTER) return;
    if (c == KEY_BACKSPACE || c == KEY_DELETE) {
      erase_last(f, line);
      continue;
    }
    if (c == KEY_TAB) c = ' ';
    if (c < 0x20) continue;
    if (line.length == kLineMax) continue;
    append(f, line, c);
  }
}

bool is_blank(uint8_t c) { return c == ' '; }

int digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Takes an optional sign and a number, decimal, octal after a leading 0 or
// hexadecimal after 0x, from the start of text (after blanks), as C's "%i".
bool scan_int_text(const uint8_t* text, size_t length, int16_t* value) {
  size_t i = 0;
  while (i < length && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < length && text[i] == '0') {
    base = 8;
    // "0x" counts as a hexadecimal prefix only when a hex digit follows it;
    // otherwise the number is the 0 alone, as strtol reads it.
    if (i + 2 < length && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  // The low 16 bits are all that is kept, so the sum wraps modulo 65536 and a
  // number of any length is safe.
  uint16_t number = 0;
  size_t digits = 0;
  while (i < length && digit_value(text[i]) < static_cast<int>(base)) {
    number = static_cast<uint16_t>(number * base + static_cast<unsigned>(digit_value(text[i])));
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) number = static_cast<uint16_t>(0u - number);
  *value = static_cast<int16_t>(number);
  return true;
}

}  // namespace

bool con_scan_int(int16_t* value, uint8_t field_cells) {
  const EntryField field = field_at_cursor(field_cells);
  InputLine line;
  for (;;) {
    read_line(field, line);
    size_t first = 0;
    while (first < line.length && is_blank(line.text[first])) ++first;
    if (first < line.length) break;
    // A blank line does not end the reading: take its blanks back off the
    // screen so the operator types again where the prompt left the cursor.
    while (line.length > 0) erase_last(field, line);
  }
  if (field.width == 0) con_printf("\n");
  return scan_int_text(line.text.data(), line.length, value);
}
