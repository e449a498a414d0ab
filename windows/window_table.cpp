// SPDX-License-Identifier: GPL-3.0-or-later
// The window table and the lifecycle of a window: open, close, clear, scroll,
// colours.
#include "platform/pc.h"
#include "platform/process/process.h"
#include "windows/video.h"
#include "windows/window.h"

namespace {

bool unsupported() { return video_state.video_class == VIDEO_UNSUPPORTED; }

// The frame must lie on the screen, be at least three columns wide (a frame on
// each side and one interior column) and at most 80 (one row of row_buffer).
bool fits_screen(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const VideoState& v = video_state;
  return top >= 0 && left >= 0 && bottom < v.screen_rows && right < v.screen_cols && right - left >= 2 &&
         right - left + 1 <= static_cast<int>(row_buffer.size() / 2);
}

// While a window is current its cursor lives in out_row and out_col. It must reach the record
// before another window takes those over.
void store_current_cursor() {
  if (current_window == 0) return;
  WindowRecord& cur = window_record(current_window);
  cur.saved_row = static_cast<int16_t>(video_state.out_row);
  cur.saved_col = static_cast<int16_t>(video_state.out_col);
}

}  // namespace

WindowId win_open(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t fg, int16_t bg, int16_t border) {
  // At least three rows: top 5 and bottom 7 leave row 6 as the interior.
  if (bottom - top < 2) return 0;
  if (!fits_screen(top, left, bottom, right)) return 0;
  // 18 gives style 2 drawn at once; 21 fails on 21 % 16 = 5, and 32 on 32 / 16 = 2.
  if (border % 16 > 4 || border / 16 > 1 || border < 0) return 0;  // no such frame style
  store_current_cursor();
  if (unsupported()) return 0;
  WindowId w = 0;
  // Starts at 1 because id 0 means no window.
  for (WindowId i = 1; i < kWindowSlots; ++i) {
    if (window_record(i).state == WIN_FREE) {
      w = i;
      break;
    }
  }
  if (w == 0) return 0;

  WindowRecord& rec = window_record(w);
  rec.state = WIN_OPEN;
  // Links to the old top window, so this must come before current_window changes.
  rec.below = static_cast<int8_t>(current_window);
  if (current_window != 0) window_record(current_window).above = static_cast<int8_t>(w);
  rec.above = 0;
  rec.top = top;
  rec.left = left;
  rec.bottom = bottom;
  rec.right = right;
  rec.saved_row = rec.saved_col = 1;
  rec.style = static_cast<uint16_t>(border % 16);
  // Background in the high four bits: bg 1 and fg 7 give 1 * 16 + 7 = 0x17.
  rec.body_attr = rec.frame_attr = static_cast<uint8_t>(bg * 16 + fg);
  // Everything under the rectangle, frame included, before anything is drawn.
  rec.save_buffer = rect_transfer(nullptr, top, left, bottom, right, RECT_SAVE);

  current_window = w;
  // Set before drawing, because video_draw_box and video_scroll take their colours from text_attr.
  video_state.text_attr = rec.body_attr;
  if (border / 16 != 0) {
    video_draw_box(static_cast<uint16_t>(top), static_cast<uint16_t>(left), static_cast<uint16_t>(bottom),
                   static_cast<uint16_t>(right), static_cast<uint16_t>(border - 16));
    video_scroll(static_cast<uint8_t>(top + 1), static_cast<uint8_t>(left + 1), static_cast<uint8_t>(bottom - 1),
                 static_cast<uint8_t>(right - 1), 0, 0);
  } else {
    win_explode(top, left, bottom, right, border);
  }
  // current_window is already w, so win_activate, called in here, first stores the previous
  // window's output cursor in w's record. win_set_cursor then writes 1, 1 over it, and
  // win_select_output reads that back while pointing the output region at w.
  win_set_cursor(w, 1, 1);
  win_select_output(w);
  return w;
}

// Raising w first makes its save buffer match what lies directly beneath it, so one restore
// uncovers the windows below without redrawing them.
WindowId win_close(WindowId w) {
  const int16_t r = win_activate(w);
  if (unsupported() || r <= 0) return r;
  WindowRecord& rec = window_record(w);
  rect_transfer(rec.save_buffer, rec.top, rec.left, rec.bottom, rec.right, RECT_RESTORE);

  rec.state = WIN_FREE;
  heap_free(rec.save_buffer);
  rec.save_buffer = nullptr;
  // Read before the links are cleared; p becomes the new top window.
  const WindowId p = rec.below;
  rec.below = rec.above = 0;
  if (p != 0) window_record(p).above = 0;
  current_window = p;

  if (p == 0) {
    // With no window left, the cursor stays where it was last placed and gets its startup shape
    // back.
    video_state.text_attr = screen_attr;
    video_restore_cursor();
  } else {
    // Loads p's saved cursor into out_row and out_col, so the store win_activate makes on entry to
    // win_set_cursor writes p's own values back, not those of the closed window.
    win_select_output(p);
    video_state.text_attr = window_record(p).body_attr;
    win_set_cursor(p, window_record(p).saved_row, window_record(p).saved_col);
  }
  return p;
}

// Raises w, then scrolls only inside the frame. A direction other than 0 or 1 moves nothing, yet
// the result is still 1.
int16_t win_scroll(WindowId w, int16_t direction, int16_t lines) {
  const int16_t r = win_activate(w);
  if (r != 0 && !unsupported()) {
    const WindowRecord& rec = window_record(w);
    // Blank lines are filled from text_attr, so it must hold this window's colours.
    video_state.text_attr = rec.body_attr;
    video_scroll(static_cast<uint8_t>(rec.top + 1), static_cast<uint8_t>(rec.left + 1),
                 static_cast<uint8_t>(rec.bottom - 1), static_cast<uint8_t>(rec.right - 1),
                 static_cast<uint16_t>(direction), static_cast<uint8_t>(lines));
    win_select_output(w);
  }
  return r;
}

// Scrolling by 0 lines blanks the interior. The cursor then goes to 1, 1, the first cell inside
// the frame, in the record, the output cursor and the hardware cursor alike.
int16_t win_clear(WindowId w) {
  if (win_scroll(w, 0, 0) == 0 || unsupported()) return 0;
  WindowRecord& rec = window_record(w);
  rec.saved_row = rec.saved_col = 1;
  video_state.out_row = video_state.out_col = 1;
  video_place_cursor(static_cast<uint8_t>(rec.top + 1), static_cast<uint8_t>(rec.left + 1));
  return 1;
}

void win_set_colour(WindowId w, int16_t fg, int16_t bg) {
  if (w < 1 || w >= kWindowSlots || window_record(w).state == WIN_FREE || unsupported()) return;
  WindowRecord& rec = window_record(w);
  rec.body_attr = static_cast<uint8_t>(bg * 16 + fg);
  // A window lower in the stack gets its new colours when win_activate copies body_attr into
  // text_attr.
  if (w == current_window) video_state.text_attr = rec.body_attr;
}

void win_clear_screen() {
  if (current_window != 0) return;
  const VideoState& v = video_state;
  // Corners are inclusive, so 25 rows end at row 24.
  video_scroll(0, 0, static_cast<uint8_t>(v.screen_rows - 1), static_cast<uint8_t>(v.screen_cols - 1), 0, 0);
}
