// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's fixed windows stand on the 80x25 screen, in what
// colours and frames, and the colours of its menu.
#pragma once

#include <cstdint>

#include "windows/menu.h"
#include "windows/window.h"

// The PC's text colours the layout uses.
enum : int16_t { BLUE = 1, GREEN = 2, RED = 4, BROWN = 6, LIGHT_CYAN = 11, YELLOW = 14, WHITE = 15 };

// A window's place: its frame rectangle (screen rows and columns), its text
// colours and its frame style (16 + style: drawn at once, no animation).
struct WindowPlace {
  int16_t top, left, bottom, right;
  int16_t fg, bg;
  int16_t border;
};

inline WindowId win_open_at(const WindowPlace& p) {
  return win_open(p.top, p.left, p.bottom, p.right, p.fg, p.bg, p.border);
}

// Transceive mode: the status line on top, the receive and transmit windows below it.
inline constexpr WindowPlace STATUS_WINDOW{
    .top = 0, .left = 0, .bottom = 2, .right = 79, .fg = WHITE, .bg = BLUE, .border = 16 + 1};
inline constexpr WindowPlace RECEIVE_WINDOW{
    .top = 3, .left = 0, .bottom = 13, .right = 79, .fg = WHITE, .bg = GREEN, .border = 16 + 2};
inline constexpr WindowPlace TRANSMIT_WINDOW{
    .top = 14, .left = 0, .bottom = 24, .right = 79, .fg = WHITE, .bg = BROWN, .border = 16 + 2};
// The dialogs over them.
inline constexpr WindowPlace PORT_DIALOG{
    .top = 10, .left = 12, .bottom = 14, .right = 68, .fg = WHITE, .bg = RED, .border = 2};
inline constexpr WindowPlace SPEED_DIALOG{
    .top = 11, .left = 12, .bottom = 13, .right = 68, .fg = YELLOW, .bg = BLUE, .border = 1};

// The canned-message menu: its frame light cyan on blue, its items white on
// blue, opened at row 8, column 20 with frame style 1.
inline constexpr MenuColours MESSAGE_MENU_COLOURS{
    .frame_fg = LIGHT_CYAN, .frame_bg = BLUE, .item_bg = BLUE, .item_fg = WHITE};
inline constexpr int16_t MESSAGE_MENU_TOP = 8;
inline constexpr int16_t MESSAGE_MENU_LEFT = 20;
inline constexpr int16_t MESSAGE_MENU_BORDER = 1;
