// SPDX-License-Identifier: GPL-3.0-or-later
// Writing text through the output region and cursor of the current window.
#include "windows/window_output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/bios/video_bios.h"
#include "windows/video.h"

const std::array<std::array<uint8_t, 2>, 5> title_brackets{{
    {0x5B, 0x5D},  // [ ]
    {0xB4, 0xC3},  // single-line tees
    {0xB5, 0xC6},  // tees for a double horizontal line
    {0xB4, 0xC3},
    {0xB5, 0xC6},
}};

namespace {

bool unsupported() { return video_state.video_class == VIDEO_UNSUPPORTED; }

void place_hardware_cursor() {
  const VideoState& v = video_state;
  video_place_cursor(static_cast<uint8_t>(v.region_top + v.out_row), static_cast<uint8_t>(v.region_left + v.out_col));
}

// Down one row, scrolling the interior up when the cursor is on its last row.
void next_row() {
  VideoState& v = video_state;
  if (v.out_row + 1u < v.out_rows) {
    ++v.out_row;
    return;
  }
  video_scroll(static_cast<uint8_t>(v.region_top + 1), static_cast<uint8_t>(v.region_left + 1),
               static_cast<uint8_t>(v.region_bottom - 1), static_cast<uint8_t>(v.region_right - 1), 0, 1);
  v.out_row = static_cast<uint16_t>(v.out_rows - 1);
}

void newline() {
  video_state.out_col = 1;
  next_row();
}

}  // namespace

void win_putc(uint16_t ch) {
  // The region still describes the last window after the last one closes.
  if (current_window == 0) return;
  VideoState& v = video_state;
  const uint8_t b = static_cast<uint8_t>(ch & 0xFF);
  if (b >= 0x20 && b != 0x7F) {
    video_put_cells(static_cast<uint16_t>(v.region_top + v.out_row), static_cast<uint16_t>(v.region_left + v.out_col),
                    b, static_cast<uint8_t>(v.text_attr), 1);
    if (v.out_col + 1u < v.out_cols) {
      ++v.out_col;
    } else {
      newline();  // eager wrap: the cursor never rests past the last column
    }
  } else {
    switch (b) {
      case 0x07: dos_char_out(0x07); return;
      case 0x08:
        // Never onto the frame (column 0) nor back to the row above.
        if (v.out_col > 1) --v.out_col;
        break;
      case 0x09: {
        const uint16_t stop = static_cast<uint16_t>((v.out_col | 7u) + 1);
        if (stop < v.out_cols) {
          v.out_col = stop;
        } else {
          newline();
        }
        break;
      }
      case 0x0A:
      case 0x0B:
      case 0x0C: newline(); break;
      case 0x0D: v.out_col = 1; break;
      default: return;  // other control characters and DEL are ignored
    }
  }
  place_hardware_cursor();
}

void win_puts(const char* text) {
  if (unsupported()) return;
  for (const char* p = text; *p != '\0'; ++p) win_putc(static_cast<uint8_t>(*p));
}

int win_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = std::vsnprintf(printf_buffer.data(), printf_buffer.size(), format, args);
  va_end(args);
  if (count < 0) printf_buffer[0] = '\0';
  win_puts(printf_buffer.data());
  return count;
}

void win_puts_at(WindowId w, int16_t row, int16_t col, const char* text) {
  if (win_set_cursor(w, row, col) != 0) win_puts(text);
}

int16_t win_title(WindowId w, const char* text) {
  if (win_activate(w) == 0 || unsupported()) return 0;
  const WindowRecord& rec = window_record(w);
  VideoState& v = video_state;
  const int n = rec.right - rec.left - 2;
  // Brackets and text stay between the two top corners.
  const int room = rec.right - rec.left - 4;
  if (room >= 0) {
    const int length = static_cast<int>(std::min<size_t>(std::strlen(text), size_t(room)));
    v.out_row = 0;
    v.out_col = static_cast<uint16_t>(n / 2 - length / 2);
    v.text_attr = rec.frame_attr;
    const auto& brackets = title_brackets[rec.style < title_brackets.size() ? rec.style : 0];
    win_putc(brackets[0]);
    for (int i = 0; i < length; ++i) win_putc(static_cast<uint8_t>(text[i]));
    win_putc(brackets[1]);
  }
  v.text_attr = rec.body_attr;
  win_set_cursor(w, rec.saved_row, rec.saved_col);
  return 1;
}

void win_reverse_at(WindowId w, int16_t row, int16_t col, uint16_t count) {
  if (win_set_cursor(w, row, col) != 0) video_reverse_cells(count);
}
