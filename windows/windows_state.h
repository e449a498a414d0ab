// SPDX-License-Identifier: GPL-3.0-or-later
// Everything windows/ keeps between calls, in one record: the video state, the
// window table, the menu table and the scratch buffers. The names the code
// reads (video_state, window_table, current_window, menu_table ...) are its
// fields, so a fresh record is a fresh windows layer.
#pragma once

#include <array>
#include <cstdint>

#include "windows/menu.h"
#include "windows/video.h"
#include "windows/window.h"

struct WindowsState {
  VideoState video;
  std::array<WindowRecord, kWindowSlots> windows{};
  WindowId current_window = 0;
  uint8_t screen_attr = 7;
  std::array<uint8_t, 160> row_buffer{};
  std::array<char, 512> printf_buffer{};
  MenuRecord* menu_table = nullptr;  // owned: taken from the heap by the first menu_create
  int16_t menu_count = 0;
  // Tracers, null unless a test watches the animation or a raise.
  void (*explode_trace)(int16_t row0, int16_t col0, int16_t row1, int16_t col1) = nullptr;
  void (*swap_trace)(WindowId w) = nullptr;
};

extern WindowsState windows_state;
