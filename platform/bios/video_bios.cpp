// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bios/video_bios.h"

#include <algorithm>

#include "platform/pc.h"
#include "platform/video/video_hardware.h"

namespace {

// Serves text-screen BIOS calls from the machine's BIOS data area and page buffers. Cursor, active
// page and screen size are read from that area on every call and nothing is cached here, so a
// change made there takes effect at once. Characters from dos_char_out go through bios_teletype,
// which writes one cell, scrolls if the cursor has run off the bottom, and stores the cursor last.
constexpr uint16_t kBda = VideoHardware::kBiosData;

VideoHardware& hw() { return pc_video(); }

// At least 1, because bios_write_cells divides by it.
uint16_t screen_cols() { return std::max<uint16_t>(pc_read16(kBda, 0x4A), 1); }
// The byte holds the last row's index: 24 means 25 rows.
uint16_t screen_rows() { return uint16_t(pc_read8(kBda, 0x84) + 1); }
uint8_t active_page() { return pc_read8(kBda, 0x62); }

uint8_t* cell(uint8_t page, uint16_t row, uint16_t col) { return video_text_cell(hw(), page, row, col); }

void put_cell(uint8_t page, uint16_t row, uint16_t col, uint8_t ch, uint8_t attr) {
  uint8_t* p = cell(page, row, col);
  p[0] = ch;
  p[1] = attr;
}

// Scrolls the active page's rectangle by lines (0: all), up or down.
void scroll(bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  bottom = static_cast<uint8_t>(std::min<int>(bottom, screen_rows() - 1));
  right = static_cast<uint8_t>(std::min<int>(right, screen_cols() - 1));
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // With n equal to height the copy branch below never runs, so the whole rectangle is blanked.
  const int n = (lines == 0 || lines > height) ? height : lines;
  const uint8_t page = active_page();
  for (int i = 0; i < height; ++i) {
    // Each source row is read before it is overwritten. Down by 2 in rows 5 to 9: 9 takes 7, 8
    // takes 6, 7 takes 5, then 6 and 5 are blanked.
    const int r = up ? top + i : bottom - i;  // destination row, nearest the moving edge first
    const int src = up ? r + n : r - n;
    for (int c = left; c <= right; ++c) {
      uint8_t* d = cell(page, uint16_t(r), uint16_t(c));
      if (i < height - n) {
        const uint8_t* s = cell(page, uint16_t(src), uint16_t(c));
        d[0] = s[0];
        d[1] = s[1];
      } else {
        d[0] = ' ';
        d[1] = attr;
      }
    }
  }
}

}  // namespace

void bios_set_cursor_shape(uint16_t shape) { pc_write16(kBda, 0x60, shape); }

void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
  if (page > 7) return;
  // One word per page, row in the high byte: page 2, row 5, column 10 stores 0x050A at 0x54.
  pc_write16(kBda, uint16_t(0x50 + page * 2), uint16_t(row << 8 | col));
}

BiosCursor bios_get_cursor(uint8_t page) {
  const uint16_t pos = page > 7 ? 0 : pc_read16(kBda, uint16_t(0x50 + page * 2));
  return BiosCursor{pc_read16(kBda, 0x60), uint8_t(pos >> 8), uint8_t(pos)};
}

void bios_set_active_page(uint8_t page) {
  if (page > 7) return;
  pc_write8(kBda, 0x62, page);
  // The page's start offset has to follow the page number: page 2 of 4096-byte pages starts at
  // 8192.
  pc_write16(kBda, 0x4E, uint16_t(page * pc_read16(kBda, 0x4C)));
}

void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  scroll(true, lines, attr, top, left, bottom, right);
}

void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  scroll(false, lines, attr, top, left, bottom, right);
}

uint16_t bios_read_cell(uint8_t page) {
  const BiosCursor c = bios_get_cursor(page);
  const uint8_t* p = cell(page, c.row, c.col);
  return uint16_t(p[1] << 8 | p[0]);
}

void bios_write_cells(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count) {
  const BiosCursor c = bios_get_cursor(page);
  // A linear position lets a run wrap at the right edge: with 80 columns, 4 cells from row 1,
  // column 78 end at row 2, column 1. The stored cursor stays put.
  const uint32_t start = uint32_t{c.row} * screen_cols() + c.col;
  const uint16_t cols = screen_cols();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = start + i;
    put_cell(page, uint16_t(at / cols), uint16_t(at % cols), ch, attr);
  }
}

void bios_teletype(uint8_t ch) {
  const uint8_t page = active_page();
  BiosCursor c = bios_get_cursor(page);
  int row = c.row;
  int col = c.col;
  switch (ch) {
    case 0x07: ++hw().bells; return;
    case 0x08:
      // Backspace only moves, erasing nothing, and stops at column 0.
      if (col > 0) --col;
      break;
    case 0x0D: col = 0; break;
    case 0x0A: ++row; break;
    default:
      cell(page, uint16_t(row), uint16_t(col))[0] = ch;
      if (++col >= screen_cols()) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= screen_rows()) {
    // The new bottom line takes the attribute of the cell the cursor ends on.
    row = screen_rows() - 1;
    // Read before the scroll, which blanks this row.
    const uint8_t attr = cell(page, uint16_t(row), uint16_t(col))[1];
    bios_scroll_up(1, attr, 0, 0, uint8_t(screen_rows() - 1), uint8_t(screen_cols() - 1));
  }
  bios_set_cursor_pos(page, uint8_t(row), uint8_t(col));
}

BiosMode bios_get_mode() { return BiosMode{pc_read8(kBda, 0x49), uint8_t(pc_read16(kBda, 0x4A)), active_page()}; }

uint16_t bios_font_info(uint16_t dx) {
  const uint8_t dl = hw().report.font_rows_dl;
  if (dl == 0) return dx;
  return uint16_t((dx & 0xFF00) | dl);
}

uint16_t bios_equipment() { return pc_read16(kBda, 0x10); }

uint8_t dos_multitasker_check(uint16_t cx, uint16_t dx) {
  // Needs the same segment that bios_get_video_buffer hands out, so a "present" answer always has
  // a buffer behind it.
  if (cx == 0x4445 && dx == 0x5351 && hw().report.multitasker_segment) {
    return 0x0A;  // minor version; anything but 0xFF says "present"
  }
  return 0xFF;  // an invalid date, refused
}

uint16_t bios_get_video_buffer(uint16_t es) {
  const auto& segment = hw().report.multitasker_segment;
  return segment ? *segment : es;
}

void dos_char_out(uint8_t ch) {
  if (ch == '\t') {
    // Writes at least one blank, so a tab at column 8 goes on to 16. Wrapping to column 0 also
    // ends the loop.
    do {
      bios_teletype(' ');
    } while (bios_get_cursor(active_page()).col % 8 != 0);
    return;
  }
  bios_teletype(ch);
}
