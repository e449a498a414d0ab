// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the simulated screen back for the window tests, straight from video
// memory (never through the window layer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/video_bios.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "platform/video/video_hardware.h"
#include "tests/support/test_settings.h"
#include "windows/video.h"

inline uint16_t screen_cell(int row, int col) {
  const VideoState& v = video_state;
  return pc_read16(v.video_segment, static_cast<uint16_t>((v.screen_cols * row + col) * 2));
}
inline uint8_t screen_char(int row, int col) { return screen_cell(row, col) & 0xFF; }
inline uint8_t screen_attr_at(int row, int col) { return screen_cell(row, col) >> 8; }

// Characters of row from col0 to col1 inclusive.
inline std::string screen_text(int row, int col0, int col1) {
  std::string s;
  for (int c = col0; c <= col1; ++c) s += static_cast<char>(screen_char(row, c));
  return s;
}

// Every cell of page 0.
inline std::vector<uint16_t> screen_snapshot() {
  std::vector<uint16_t> cells;
  for (int r = 0; r < video_state.screen_rows; ++r)
    for (int c = 0; c < video_state.screen_cols; ++c) cells.push_back(screen_cell(r, c));
  return cells;
}

// A screen where every cell differs from its neighbours, so a restore in the
// wrong place shows.
inline void fill_screen_pattern() {
  const VideoState& v = video_state;
  for (int r = 0; r < v.screen_rows; ++r)
    for (int c = 0; c < v.screen_cols; ++c)
      pc_write16(v.video_segment, static_cast<uint16_t>((v.screen_cols * r + c) * 2),
                 static_cast<uint16_t>(((r * 7 + c) % 0x5F + 0x21) | (((r + c) % 15 + 1) << 8)));
}

// The six frame glyphs of each border style in code page 437, in the order
// top-left, horizontal, top-right, vertical, bottom-left, bottom-right, written
// out here so that a slip in the program's own table shows.
inline constexpr uint8_t kCp437FrameGlyphs[5][6] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // character 0: blank in the frame colours
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},  // single line
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},  // double line
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD},  // double vertical, single horizontal
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE},  // single vertical, double horizontal
};

inline uint16_t bios_cursor_shape() { return pc_read16(VideoHardware::kBiosData, 0x60); }

inline MachineSettings mono_settings() {
  MachineSettings s = test_settings();
  s.video.mode = 7;
  s.video.equipment = 0x0030;
  return s;
}
