// SPDX-License-Identifier: GPL-3.0-or-later
// The window table: overlapping framed windows stacked in one chain from the
// bottom window to the current (top) one. Each window keeps a saved copy of
// the screen rectangle it covers, so closing and raising never lose what lies
// beneath.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 1 to 49 names an open window; 0 means none or failure.
using WindowId = int16_t;

enum : uint8_t { WIN_FREE = 0, WIN_OPEN = 1 };

enum RectMode : int16_t { RECT_SAVE = 0, RECT_RESTORE = 1, RECT_SWAP = 2 };

struct WindowRecord {
  uint8_t state = WIN_FREE;
  int8_t below = 0;                                  // window directly beneath; 0: this is the bottom window
  int8_t above = 0;                                  // window directly on top; 0: this is the current window
  int16_t top = 0, left = 0, bottom = 0, right = 0;  // frame rectangle, screen coordinates
  int16_t saved_row = 0, saved_col = 0;              // cursor relative to the frame, while not current
  uint16_t style = 0;                                // frame style 0 to 4
  uint8_t body_attr = 0;                             // text colours: output, scrolling, clearing
  uint8_t frame_attr = 0;                            // frame and title colours, fixed at open
  uint8_t* save_buffer = nullptr;                    // the screen rectangle under the window, row after row
};

constexpr int kWindowSlots = 50;  // index 0 is never a window
// Fields of windows_state (windows/windows_state.h).
extern std::array<WindowRecord, kWindowSlots>& window_table;
extern WindowId& current_window;              // the top window, 0 when none is open
extern uint8_t& screen_attr;                  // text_attr once the last window closes
extern std::array<uint8_t, 160>& row_buffer;  // one screen row: the swap's temporary

// The record of window slot w. Pre: 0 <= w < kWindowSlots.
inline WindowRecord& window_record(WindowId w) { return window_table[static_cast<size_t>(w)]; }

// border 0-4: frame style with the opening animation; 16-20: style border - 16
// drawn at once. Gives the new window, or 0 (too flat, outside the screen,
// wider than 80 columns, table full, or no window support).
WindowId win_open(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t fg, int16_t bg, int16_t border);
// The window current afterwards (0 if none is left), or 0 if w is not open.
WindowId win_close(WindowId w);
// 1 if w is the current window on return, else 0.
int16_t win_activate(WindowId w);
int16_t win_clear(WindowId w);
// direction 0 up, 1 down; lines 0 blanks the interior.
int16_t win_scroll(WindowId w, int16_t direction, int16_t lines);
// Changes the text colours only: not activated, nothing redrawn, frame kept.
void win_set_colour(WindowId w, int16_t fg, int16_t bg);
int16_t win_set_cursor(WindowId w, int16_t row, int16_t col);
// Blanks the whole screen in text_attr, only while no window is open.
void win_clear_screen();

// Internal steps, exposed for the menu and for tests.
int16_t win_select_output(WindowId w);
void win_explode(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style);
// When set, called after each frame of the opening animation is drawn (a
// tracer for tests: the frame is on the screen when it is called).
extern void (*&win_explode_trace)(int16_t row0, int16_t col0, int16_t row1, int16_t col1);
// When set, called after each rectangle swap of a raise, with the window
// swapped (a tracer for tests: the rebuild is under way when it is called).
extern void (*&win_swap_trace)(WindowId w);
uint8_t* rect_transfer(uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right, RectMode mode);
