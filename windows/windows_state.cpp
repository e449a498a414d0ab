// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/windows_state.h"

#include "windows/window_output.h"

// Owns the storage behind the names below. Overwriting it does not free the save buffers its
// window records point to.
WindowsState windows_state;

// Each name binds to its field at load time (constant initialization).
VideoState& video_state = windows_state.video;
std::array<WindowRecord, kWindowSlots>& window_table = windows_state.windows;
WindowId& current_window = windows_state.current_window;
uint8_t& screen_attr = windows_state.screen_attr;
std::array<uint8_t, 160>& row_buffer = windows_state.row_buffer;
std::array<char, 512>& printf_buffer = windows_state.printf_buffer;
// A reference to the pointer itself, so assigning through menu_table changes the field; the two
// tracers work the same way.
MenuRecord*& menu_table = windows_state.menu_table;
int16_t& menu_count = windows_state.menu_count;
void (*&win_explode_trace)(int16_t, int16_t, int16_t, int16_t) = windows_state.explode_trace;
void (*&win_swap_trace)(WindowId) = windows_state.swap_trace;
