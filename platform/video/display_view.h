// SPDX-License-Identifier: GPL-3.0-or-later
// What the display adapter is showing, for the presenter.
#pragma once

#include <cstdint>

struct VideoHardware;

struct DisplayView {
  const uint8_t* cells = nullptr;  // rows x cols cells, character byte then attribute byte
  uint16_t cols = 80;
  uint16_t rows = 25;
  bool enabled = true;     // the video signal is on (mode-control register bit 3)
  bool blink = true;       // attribute bit 7 blinks (mode-control bit 5); else bright background
  uint8_t cursor_row = 0;  // hardware cursor of the displayed page
  uint8_t cursor_col = 0;
  uint16_t cursor_shape = 0x0607;  // start scan line << 8 | end scan line; start bit 5 set: hidden
  uint8_t cell_lines = 8;          // scan lines per character cell (8 colour, 14 monochrome)
  uint32_t bells = 0;              // bells rung so far (DOS character output of 0x07)
};

// The page the adapter displays now (or a multitasker's buffer, when one took the screen).
DisplayView display_view(const VideoHardware& v);
