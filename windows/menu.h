// SPDX-License-Identifier: GPL-3.0-or-later
// Pop-up menus: items one per line in a framed window, a reversed bar on the
// current item, Up and Down to move it, Enter or an item's first character to
// choose, Esc to leave.
#pragma once

#include <array>
#include <cstdint>

// 1 to 20 names a created menu; 0 from menu_create: the table is full.
using MenuId = int16_t;

constexpr int kMenuSlots = 20;
constexpr int kMenuItems = 20;
constexpr int kMenuItemChars = 30;  // with the ending zero byte

struct MenuRecord {
  std::array<std::array<char, kMenuItemChars>, kMenuItems> items{};
  int16_t item_count = 0;
  int16_t last_choice = 0;  // 0-based item the bar starts on at the next showing
  int16_t longest_item = 0;
  uint8_t item_fg = 0;
  uint8_t item_bg = 0;
  uint8_t frame_fg = 0;
  uint8_t frame_bg = 0;
};

// Taken from the heap by the first menu_create; null until then. Fields of
// windows_state (windows/windows_state.h).
extern MenuRecord*& menu_table;
extern int16_t& menu_count;

// items: comma-separated, each item the exact text between commas. Items past
// the 20th are dropped, an item is cut to 29 characters, an empty item after a
// trailing comma is dropped, and an empty string gives one empty item.
MenuId menu_create(int16_t frame_fg, int16_t frame_bg, int16_t item_bg, int16_t item_fg, const char* items);

// The four colours of menu_create by name, in its order: the frame's pair
// foreground first, the items' pair background first. Written with
// designated initializers, a call shows which number is which.
struct MenuColours {
  int16_t frame_fg;
  int16_t frame_bg;
  int16_t item_bg;
  int16_t item_fg;
};
inline MenuId menu_create(const MenuColours& c, const char* items) {
  return menu_create(c.frame_fg, c.frame_bg, c.item_bg, c.item_fg, items);
}
// The chosen item counted from 1, 0 for Esc, -1 when m names no menu.
int16_t menu_run(MenuId m, int16_t top, int16_t left, int16_t border);
