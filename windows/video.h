// SPDX-License-Identifier: GPL-3.0-or-later
// Video detection, the one global video state, and the video primitives the
// window table, window output and menu are built on.
#pragma once

#include <cstdint>

enum VideoClass : uint16_t {
  VIDEO_MONO = 0,         // mode 7 on a monochrome adapter: direct, segment 0xB000, shadow screen
  VIDEO_COLOUR = 1,       // modes 0-3 (and mode 7 without a mono adapter): direct, 0xB800, hidden page
  VIDEO_UNSUPPORTED = 2,  // modes 4-6, or above 7 with 43 rows: no windows
  VIDEO_BIOS = 3,         // any other mode above 7: cells through the video BIOS
};

struct VideoState {
  uint16_t video_class = VIDEO_MONO;
  uint16_t video_segment = 0xB000;
  uint16_t screen_cols = 80;
  uint16_t screen_rows = 25;
  uint16_t text_attr = 7;
  uint16_t video_page = 0;
  uint8_t cursor_row = 0;
  uint8_t cursor_col = 0;
  uint16_t startup_cursor_shape = 0;
  bool init_done = false;
  uint8_t* shadow_screen = nullptr;  // 4096 bytes, monochrome class only; never released
  bool shadow_active = false;
  uint8_t region_top = 0;
  uint8_t region_left = 0;
  uint8_t region_bottom = 0;
  uint8_t region_right = 0;
  uint16_t out_row = 0;
  uint16_t out_col = 0;
  uint16_t out_rows = 0;
  uint16_t out_cols = 0;
};

// The one video state (a field of windows_state, windows/windows_state.h).
extern VideoState& video_state;

void video_init();
void video_set_region(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);

// Byte offset of the cell at (row, col) on page 0.
uint16_t cell_offset(uint16_t row, uint16_t col);

void video_put_cells(uint16_t row, uint16_t col, uint8_t ch, uint8_t attr, uint16_t count);
uint16_t video_get_cell(uint16_t row, uint16_t col);  // attribute x 256 + character
void video_place_cursor(uint8_t row, uint8_t col);
void video_restore_cursor();
void cursor_hide();
void cursor_lines(uint16_t n);
void cursor_normal();
void video_scroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint16_t direction, uint8_t lines);
void video_draw_box(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t style);
void video_save_block(uint16_t offset, uint8_t* buffer, uint16_t bytes);
void video_load_block(uint16_t offset, const uint8_t* buffer, uint16_t bytes);
void video_move_block(uint16_t from, uint16_t to, uint16_t bytes);
void video_show_page(uint16_t page);
void video_display_off();
void video_display_on();
void video_reverse_cells(uint16_t count);

// Frame glyphs: top-left, horizontal, top-right, vertical, bottom-left, bottom-right.
#include <array>
extern const std::array<std::array<uint8_t, 6>, 5> border_glyphs;
