// SPDX-License-Identifier: GPL-3.0-or-later
// The video primitives: cells, blocks of cells, scrolling, frames, the cursor,
// display pages and the display signal. The monochrome and colour classes reach
// video memory directly, one 16-bit store or load per cell; the BIOS class goes
// through the video BIOS for single cells.
#include <cstdint>

#include "platform/bios/video_bios.h"
#include "platform/io/port_bus.h"
#include "platform/pc.h"
#include "platform/video/video_hardware.h"
#include "windows/video.h"

#include <cstring>

const std::array<std::array<uint8_t, 6>, 5> border_glyphs = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE},
}};

namespace {
bool direct() { return video_state.video_class == VIDEO_MONO || video_state.video_class == VIDEO_COLOUR; }
}  // namespace

uint16_t cell_offset(uint16_t row, uint16_t col) {
  return static_cast<uint16_t>((video_state.screen_cols * row + col) * 2);
}

void video_put_cells(uint16_t row, uint16_t col, uint8_t ch, uint8_t attr, uint16_t count) {
  if (direct()) {
    const uint16_t word = static_cast<uint16_t>(attr << 8 | ch);
    uint16_t offset = cell_offset(row, col);
    for (uint16_t i = 0; i < count; ++i, offset = static_cast<uint16_t>(offset + 2)) {
      pc_write16(video_state.video_segment, offset, word);
    }
    return;
  }
  bios_set_cursor_pos(static_cast<uint8_t>(video_state.video_page), static_cast<uint8_t>(row),
                      static_cast<uint8_t>(col));
  bios_write_cells(static_cast<uint8_t>(video_state.video_page), ch, attr, count);
}

uint16_t video_get_cell(uint16_t row, uint16_t col) {
  if (direct()) return pc_read16(video_state.video_segment, cell_offset(row, col));
  bios_set_cursor_pos(static_cast<uint8_t>(video_state.video_page), static_cast<uint8_t>(row),
                      static_cast<uint8_t>(col));
  return bios_read_cell(static_cast<uint8_t>(video_state.video_page));
}

void video_place_cursor(uint8_t row, uint8_t col) {
  bios_set_cursor_pos(static_cast<uint8_t>(video_state.video_page), row, col);
  video_state.cursor_row = row;
  video_state.cursor_col = col;
}

void video_restore_cursor() {
  video_place_cursor(video_state.cursor_row, video_state.cursor_col);
  bios_set_cursor_shape(video_state.startup_cursor_shape);
}

void cursor_hide() { bios_set_cursor_shape(0x2000); }

void cursor_lines(uint16_t n) {
  // Colour text cells are 8 scan lines high; every other class has 14.
  const uint16_t lines = video_state.video_class == VIDEO_COLOUR ? 8 : 14;
  if (n < 1 || n > lines) return;
  bios_set_cursor_shape(static_cast<uint16_t>((lines - n) << 8 | (lines - 1)));
}

void cursor_normal() { cursor_lines(2); }

void video_scroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint16_t direction, uint8_t lines) {
  const uint8_t attr = static_cast<uint8_t>(video_state.text_attr);
  if (direction == 0) {
    bios_scroll_up(lines, attr, top, left, bottom, right);
  } else if (direction == 1) {
    bios_scroll_down(lines, attr, top, left, bottom, right);
  }
}

void video_draw_box(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t style) {
  if (style >= border_glyphs.size() || right < left + 2 || bottom < top + 2) return;
  const auto& g = border_glyphs[style];
  const uint8_t attr = static_cast<uint8_t>(video_state.text_attr);
  const uint16_t n = static_cast<uint16_t>(right - left - 1);
  video_put_cells(top, left, g[0], attr, 1);
  video_put_cells(top, static_cast<uint16_t>(left + 1), g[1], attr, n);
  video_put_cells(top, right, g[2], attr, 1);
  for (uint16_t r = static_cast<uint16_t>(top + 1); r < bottom; ++r) {
    video_put_cells(r, left, g[3], attr, 1);
    video_put_cells(r, right, g[3], attr, 1);
  }
  video_put_cells(bottom, left, g[4], attr, 1);
  video_put_cells(bottom, static_cast<uint16_t>(left + 1), g[1], attr, n);
  video_put_cells(bottom, right, g[5], attr, 1);
}

namespace {

// A run of bytes that does not wrap past the end of the segment is one host
// copy; a run that wraps goes byte by byte, as the 16-bit offset does.
bool within_segment(uint16_t offset, uint16_t bytes) { return uint32_t{offset} + bytes <= 0x10000; }

}  // namespace

void video_save_block(uint16_t offset, uint8_t* buffer, uint16_t bytes) {
  if (within_segment(offset, bytes)) {
    std::memcpy(buffer, pc_memory(video_state.video_segment, offset), bytes);
    return;
  }
  for (uint16_t i = 0; i < bytes; ++i) {
    buffer[i] = pc_read8(video_state.video_segment, static_cast<uint16_t>(offset + i));
  }
}

void video_load_block(uint16_t offset, const uint8_t* buffer, uint16_t bytes) {
  if (within_segment(offset, bytes)) {
    std::memcpy(pc_memory(video_state.video_segment, offset), buffer, bytes);
    return;
  }
  for (uint16_t i = 0; i < bytes; ++i) {
    pc_write8(video_state.video_segment, static_cast<uint16_t>(offset + i), buffer[i]);
  }
}

void video_move_block(uint16_t from, uint16_t to, uint16_t bytes) {
  const uint16_t seg = video_state.video_segment;
  if (within_segment(from, bytes) && within_segment(to, bytes)) {
    // memmove copies backwards when the source lies below the destination,
    // so nothing is read after it has been overwritten.
    std::memmove(pc_memory(seg, to), pc_memory(seg, from), bytes);
    return;
  }
  if (from < to) {
    for (uint16_t i = bytes; i-- > 0;) {
      pc_write8(seg, static_cast<uint16_t>(to + i), pc_read8(seg, static_cast<uint16_t>(from + i)));
    }
  } else {
    for (uint16_t i = 0; i < bytes; ++i) {
      pc_write8(seg, static_cast<uint16_t>(to + i), pc_read8(seg, static_cast<uint16_t>(from + i)));
    }
  }
}

void video_show_page(uint16_t page) {
  if (video_state.video_class != VIDEO_COLOUR) return;
  video_state.video_page = page;
  bios_set_active_page(static_cast<uint8_t>(page));
}

namespace {
uint16_t mode_control_port() { return bios_get_mode().mode == 7 ? 0x3B8 : 0x3D8; }
}  // namespace

void video_display_off() { port_write(mode_control_port(), 0x25); }

void video_display_on() { port_write(mode_control_port(), pc_read8(VideoHardware::kBiosData, 0x65)); }

void video_reverse_cells(uint16_t count) {
  const uint16_t row = video_state.cursor_row;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t col = static_cast<uint16_t>(video_state.cursor_col + i);
    const uint16_t old = video_get_cell(row, col);
    const uint8_t a = static_cast<uint8_t>(old >> 8);
    uint8_t swapped = static_cast<uint8_t>((a << 4) | (a >> 4));
    // A bright old foreground would land in the blink bit: keep it bright.
    if (swapped & 0x80) swapped = static_cast<uint8_t>((swapped & 0x7F) | 0x08);
    video_put_cells(row, col, static_cast<uint8_t>(old), swapped, 1);
  }
}
