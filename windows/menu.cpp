// SPDX-License-Identifier: GPL-3.0-or-later
// Building menus from comma-separated items and showing them.
#include "windows/menu.h"

#include <new>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

// Runs once, from the first menu_create, with the null menu_table as the flag. Failure ends the
// program with status 1, so code after the call can use the table unchecked.
void take_menu_table() {
  uint8_t* block = heap_alloc(sizeof(MenuRecord) * kMenuSlots);
  if (block == nullptr) {
    con_printf("Insufficient Memory : Menus\n");
    program_exit(1);
  }
  menu_table = reinterpret_cast<MenuRecord*>(block);
  // The heap block is raw bytes, so each record is constructed in place before anything assigns to
  // it.
  for (int i = 0; i < kMenuSlots; ++i) new (&menu_table[i]) MenuRecord{};
}

// Splits at every comma into at most 20 items of at most 29 characters.
void split_items(MenuRecord& menu, const char* items) {
  // For example, "Open,,Quit," gives "Open", an empty item and "Quit", so the count is 3 and the
  // longest is 4. At least one item always results, which the bar movement in key_loop relies on.
  int count = 0;
  int longest = 0;
  const char* p = items;
  while (count < kMenuItems) {
    const char* end = p;
    while (*end != '\0' && *end != ',') ++end;
    const bool last = *end == '\0';
    if (last && end == p && count > 0) break;  // nothing after a trailing comma
    auto& slot = menu.items[static_cast<size_t>(count)];
    int length = 0;
    for (const char* c = p; c != end && length < kMenuItemChars - 1; ++c) slot[static_cast<size_t>(length++)] = *c;
    slot[static_cast<size_t>(length)] = '\0';
    if (length > longest) longest = length;
    ++count;
    if (last) break;
    p = end + 1;
  }
  menu.item_count = static_cast<int16_t>(count);
  menu.longest_item = static_cast<int16_t>(longest);
}

struct Showing {
  const MenuRecord& menu;
  WindowId w;
  // Item is 0-based while interior rows start at 1. A second call on the same item undoes the
  // first, so key_loop pairs the calls to move the bar.
  void toggle_bar(int16_t item) const {
    win_reverse_at(w, static_cast<int16_t>(item + 1), 1, static_cast<uint16_t>(menu.longest_item + 1));
  }
  void take_down() const {
    win_close(w);
    cursor_normal();
  }
};

// Esc, then an extended key, then Enter, then the first-character search.
int16_t key_loop(MenuRecord& menu, const Showing& s) {
  int16_t sel = menu.last_choice;
  s.toggle_bar(sel);
  cursor_hide();
  // The menu's waits are without break handling: Ctrl-C is a key here.
  for (;;) {
    const uint8_t key = [] {
      KeyWaitWithoutBreak no_break;
      return kb_discard_and_getch();
    }();
    if (key == KEY_ESC) {
      s.take_down();
      menu.last_choice = 0;
      return -1;
    }
    if (key == KEY_EXTENDED) {
      // The scan code is the second half of the same key, so this read must not discard pending
      // input as the first one does.
      const uint8_t code = [] {
        KeyWaitWithoutBreak no_break;
        return kb_getch();
      }();
      if (code == SCAN_UP || code == SCAN_DOWN) {
        // The bar comes off the old item before sel changes. Both directions wrap: with 3 items,
        // Up from 0 goes to 2 and Down from 2 goes to 0.
        s.toggle_bar(sel);
        if (code == SCAN_UP) {
          sel = sel == 0 ? static_cast<int16_t>(menu.item_count - 1) : static_cast<int16_t>(sel - 1);
        } else {
          sel = sel == menu.item_count - 1 ? int16_t{0} : static_cast<int16_t>(sel + 1);
        }
        s.toggle_bar(sel);
      }
      continue;
    }
    if (key == KEY_ENTER) {
      s.take_down();
      menu.last_choice = sel;
      return sel;
    }
    for (int16_t j = 0; j < menu.item_count; ++j) {
      // An empty item's first character is its zero byte, which the space bar
      // matches once bit 0x20 is set on both.
      const auto first = static_cast<uint8_t>(menu.items[static_cast<size_t>(j)][0]);
      // Setting bit 0x20 ignores ASCII case: 'Q' (0x51) and 'q' (0x71) both become 0x71. The first
      // match wins, so later items with the same initial need the arrow keys.
      if ((first | 0x20) != (key | 0x20)) continue;
      s.toggle_bar(sel);
      sel = j;
      s.toggle_bar(sel);
      s.take_down();
      menu.last_choice = j;
      return j;
    }
  }
}

}  // namespace

MenuId menu_create(int16_t frame_fg, int16_t frame_bg, int16_t item_bg, int16_t item_fg, const char* items) {
  if (menu_table == nullptr) take_menu_table();
  if (menu_count >= kMenuSlots) return 0;
  MenuRecord& menu = menu_table[menu_count];
  menu = MenuRecord{};
  split_items(menu, items);
  menu.last_choice = 0;
  menu.item_fg = static_cast<uint8_t>(item_fg);
  menu.item_bg = static_cast<uint8_t>(item_bg);
  menu.frame_fg = static_cast<uint8_t>(frame_fg);
  menu.frame_bg = static_cast<uint8_t>(frame_bg);
  // The count before the increment is the slot index and after it the id, so slot 0 is menu 1.
  return ++menu_count;
}

int16_t menu_run(MenuId m, int16_t top, int16_t left, int16_t border) {
  if (m < 1 || m > menu_count) return -1;
  MenuRecord& menu = menu_table[m - 1];
  cursor_hide();
  // With 3 items, the longest 5, at (4, 10), the corners are (4, 10) and (8, 17). The interior is
  // 3 rows by 6 columns, exactly the bar's width.
  const WindowId w = win_open(top, left, static_cast<int16_t>(top + menu.item_count + 1),
                              static_cast<int16_t>(left + menu.longest_item + 2), menu.frame_fg, menu.frame_bg, border);
  // The window opens in the frame's colours; clearing after the colour change repaints only the
  // interior in the items' colours.
  win_set_colour(w, menu.item_fg, menu.item_bg);
  win_clear(w);
  for (int16_t i = 0; i < menu.item_count; ++i) {
    win_puts_at(w, static_cast<int16_t>(i + 1), 1, menu.items[static_cast<size_t>(i)].data());
  }
  return static_cast<int16_t>(key_loop(menu, Showing{menu, w}) + 1);
}
