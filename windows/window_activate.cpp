// SPDX-License-Identifier: GPL-3.0-or-later
// Raising a window to the top, and which window takes the output and where
// its cursor stands. The stack is rebuilt by swapping saved
// rectangles with the screen: the windows above w come off top down, then w,
// then the others go back bottom up and w last. Before and after, every save
// buffer holds exactly what lies under its window. The rebuild happens behind
// a hidden display page (colour) or in the shadow screen (monochrome).
#include "platform/pc.h"
#include "platform/video/video_hardware.h"
#include "windows/video.h"
#include "windows/window.h"

namespace {

constexpr uint16_t kShadowBytes = 4096;
constexpr uint32_t kColourBufferBytes = 0x8000;

struct HiddenPage {
  bool usable = false;
  uint16_t page = 0;
  uint16_t offset = 0;
  uint16_t bytes = 0;
};

// 25-row screens: page 3 at 0x3000 (page 7 at 0x3800 at 40 columns), 25 rows
// copied. Taller screens: page 2 at the BIOS page size apart, the whole screen
// copied, so the frozen copy covers every row and lies where the BIOS shows
// page 2. A copy that would not fit the 32 KiB buffer is not made.
HiddenPage hidden_page() {
  const VideoState& v = video_state;
  HiddenPage h;
  uint32_t offset = 0;
  uint32_t bytes = 0;
  if (v.screen_rows <= 25) {
    h.page = v.screen_cols == 40 ? 7 : 3;
    offset = v.screen_cols == 40 ? 0x3800 : 0x3000;
    bytes = uint32_t{v.screen_cols} * 50;
  } else {
    h.page = 2;
    offset = 2 * uint32_t{pc_read16(VideoHardware::kBiosData, 0x4C)};
    bytes = uint32_t{v.screen_cols} * v.screen_rows * 2;
  }
  h.usable = offset + bytes <= kColourBufferBytes;
  h.offset = static_cast<uint16_t>(offset);
  h.bytes = static_cast<uint16_t>(bytes);
  return h;
}

// The shadow screen holds 4096 bytes: a taller monochrome screen is rebuilt in
// place rather than past the end of it.
bool shadow_fits() {
  const VideoState& v = video_state;
  return v.shadow_screen != nullptr && uint32_t{v.screen_cols} * v.screen_rows * 2 <= kShadowBytes;
}

void swap_with_screen(WindowId i) {
  const WindowRecord& rec = window_record(i);
  rect_transfer(rec.save_buffer, rec.top, rec.left, rec.bottom, rec.right, RECT_SWAP);
  if (win_swap_trace != nullptr) win_swap_trace(i);
}

}  // namespace

int16_t win_activate(WindowId w) {
  VideoState& v = video_state;
  if (current_window != 0) {
    window_record(current_window).saved_row = static_cast<int16_t>(v.out_row);
    window_record(current_window).saved_col = static_cast<int16_t>(v.out_col);
  }
  if (w < 1 || w >= kWindowSlots || window_record(w).state != WIN_OPEN || w == current_window ||
      v.video_class == VIDEO_UNSUPPORTED) {
    return w == current_window && w != 0 ? 1 : 0;
  }

  const bool mono = v.video_class == VIDEO_MONO;
  const bool use_shadow = mono && shadow_fits();
  const HiddenPage hidden = hidden_page();
  bool page_shown = false;
  if (use_shadow) {
    v.shadow_active = true;
    video_save_block(0, v.shadow_screen, kShadowBytes);
  } else if (!mono && hidden.usable) {
    video_move_block(0, hidden.offset, hidden.bytes);
    video_show_page(hidden.page);
    page_shown = true;
  }

  WindowRecord& rec = window_record(w);
  const WindowId was_above = rec.above;
  const WindowId was_below = rec.below;
  if (was_below != 0) window_record(was_below).above = static_cast<int8_t>(was_above);

  for (WindowId i = current_window; i != w && i != 0; i = window_record(i).below) swap_with_screen(i);

  if (was_above != 0) window_record(was_above).below = static_cast<int8_t>(was_below);
  swap_with_screen(w);

  WindowId last = was_below;
  for (WindowId j = was_above; j != 0; j = window_record(j).above) {
    swap_with_screen(j);
    last = j;
  }

  if (last != 0) window_record(last).above = static_cast<int8_t>(w);
  rec.below = static_cast<int8_t>(last);
  rec.above = 0;
  swap_with_screen(w);

  current_window = w;
  win_select_output(w);
  v.text_attr = rec.body_attr;

  if (use_shadow) {
    video_display_off();
    video_load_block(0, v.shadow_screen, kShadowBytes);
    video_display_on();
    v.shadow_active = false;
  } else if (page_shown) {
    video_show_page(0);
  }

  win_set_cursor(w, rec.saved_row, rec.saved_col);
  return 1;
}

int16_t win_set_cursor(WindowId w, int16_t row, int16_t col) {
  if (win_activate(w) == 0 || video_state.video_class == VIDEO_UNSUPPORTED) return 0;
  WindowRecord& rec = window_record(w);
  rec.saved_row = row;
  rec.saved_col = col;
  video_state.out_row = static_cast<uint16_t>(row);
  video_state.out_col = static_cast<uint16_t>(col);
  video_place_cursor(static_cast<uint8_t>(rec.top + row), static_cast<uint8_t>(rec.left + col));
  return 1;
}

int16_t win_select_output(WindowId w) {
  if (current_window == 0 || w < 1 || w >= kWindowSlots) return 0;
  const WindowRecord& rec = window_record(w);
  VideoState& v = video_state;
  video_set_region(static_cast<uint8_t>(rec.top), static_cast<uint8_t>(rec.left), static_cast<uint8_t>(rec.bottom),
                   static_cast<uint8_t>(rec.right));
  v.out_row = static_cast<uint16_t>(rec.saved_row);
  v.out_col = static_cast<uint16_t>(rec.saved_col);
  v.out_rows = static_cast<uint16_t>(rec.bottom - rec.top);
  v.out_cols = static_cast<uint16_t>(rec.right - rec.left);
  return 1;
}
