// SPDX-License-Identifier: GPL-3.0-or-later
// Console output: the text library writes straight into video memory at its
// own text position; standard formatted output goes through DOS character
// output at the hardware cursor.
#include <array>
#include <cstdarg>
#include <cstdio>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/pc.h"
#include "platform/video/video_hardware.h"

namespace {

constexpr uint16_t kBda = VideoHardware::kBiosData;

ConsoleText& con() { return pc_video().con; }
uint8_t screen_cols() {
  const uint16_t cols = pc_read16(kBda, 0x4A);
  return static_cast<uint8_t>(cols == 0 ? 1 : cols > 255 ? 255 : cols);
}
uint16_t screen_rows() { return static_cast<uint16_t>(pc_read8(kBda, 0x84) + 1); }
uint8_t active_page() { return pc_read8(kBda, 0x62); }

// Moves the text position down a row; at the bottom the whole screen scrolls.
void line_down(ConsoleText& c) {
  if (c.row + 1 < screen_rows()) {
    ++c.row;
    return;
  }
  c.row = static_cast<uint8_t>(screen_rows() - 1);
  bios_scroll_up(1, c.attr, 0, 0, c.row, static_cast<uint8_t>(screen_cols() - 1));
}

void put_at_text_position(const ConsoleText& c, uint8_t ch) {
  uint8_t* cell = video_text_cell(active_page(), c.row, c.col);
  cell[0] = ch;
  cell[1] = c.attr;
}

}  // namespace

void con_text_colour(uint8_t colour) {
  ConsoleText& c = con();
  c.attr = static_cast<uint8_t>((c.attr & 0x70) | (colour & 0x8F));
}

void con_text_background(uint8_t colour) {
  ConsoleText& c = con();
  c.attr = static_cast<uint8_t>((c.attr & 0x8F) | ((colour & 0x07) << 4));
}

void con_clear_screen() {
  ConsoleText& c = con();
  bios_scroll_up(0, c.attr, 0, 0, static_cast<uint8_t>(screen_rows() - 1), static_cast<uint8_t>(screen_cols() - 1));
  c.row = 0;
  c.col = 0;
  bios_set_cursor_pos(active_page(), 0, 0);
}

void con_write(const char* text) {
  ConsoleText& c = con();
  for (const char* p = text; *p != '\0'; ++p) {
    const uint8_t ch = static_cast<uint8_t>(*p);
    switch (ch) {
      case '\n':
        c.col = 0;
        line_down(c);
        break;
      case '\r': c.col = 0; break;
      case '\a': ++pc_video().bells; break;
      case '\b':
        if (c.col > 0) --c.col;
        break;
      default:
        put_at_text_position(c, ch);
        if (++c.col >= screen_cols()) {
          c.col = 0;
          line_down(c);
        }
        break;
    }
  }
  bios_set_cursor_pos(active_page(), c.row, c.col);
}

uint8_t con_text_row() { return con().row; }
uint8_t con_text_col() { return con().col; }

int con_printf(const char* format, ...) {
  std::array<char, 1024> buffer{};
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (wanted < 0) return wanted;
  // Text beyond the buffer is cut: what fits is shown.
  int sent = 0;
  for (const char* p = buffer.data(); *p != '\0'; ++p, ++sent) {
    if (*p == '\n') dos_char_out('\r');
    dos_char_out(static_cast<uint8_t>(*p));
  }
  return sent;
}
