// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a window's rectangle between the screen and its save buffer.
#include <cstring>

#include "platform/console/console.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "windows/video.h"
#include "windows/window.h"

namespace {

// Same size as in window_activate.cpp, which fills the shadow before the swaps run.
constexpr uint16_t kShadowBytes = 4096;

[[noreturn]] void out_of_window_memory() {
  con_printf("Insufficient memory : Windows\n");
  program_exit(1);
}

}  // namespace

// Walks the rectangle one row at a time. The buffer is packed, so it advances by row_bytes, while
// the screen offset advances by a whole screen row. With RECT_SAVE and a null buffer the block
// comes from the heap and belongs to the caller; win_close frees it.
uint8_t* rect_transfer(uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right, RectMode mode) {
  const VideoState& v = video_state;
  if (v.video_class == VIDEO_UNSUPPORTED) return nullptr;
  // Both edges are inclusive: columns 10 to 19 are 10 cells, so 20 bytes.
  const uint16_t row_bytes = static_cast<uint16_t>((right - left + 1) * 2);
  const uint16_t rows = static_cast<uint16_t>(bottom - top + 1);
  if (mode == RECT_SAVE && buffer == nullptr) {
    buffer = heap_alloc(size_t{row_bytes} * rows);
    if (buffer == nullptr) out_of_window_memory();
  }
  uint16_t screen_at = cell_offset(static_cast<uint16_t>(top), static_cast<uint16_t>(left));
  uint8_t* saved = buffer;
  for (uint16_t r = 0; r < rows; ++r) {
    switch (mode) {
      case RECT_SAVE: video_save_block(screen_at, saved, row_bytes); break;
      case RECT_RESTORE: video_load_block(screen_at, saved, row_bytes); break;
      case RECT_SWAP:
        // win_open keeps windows within 80 columns, so a row fits row_buffer;
        // win_activate uses the shadow only when the whole screen fits in it.
        std::memcpy(row_buffer.data(), saved, row_bytes);
        // During a monochrome raise the swaps work on the shadow copy, and the screen changes only
        // when win_activate loads it back. RECT_RESTORE needs no such branch, since win_close runs
        // it after win_activate has cleared shadow_active.
        if (v.shadow_active && screen_at + row_bytes <= kShadowBytes) {
          std::memcpy(saved, v.shadow_screen + screen_at, row_bytes);
          std::memcpy(v.shadow_screen + screen_at, row_buffer.data(), row_bytes);
        } else {
          video_save_block(screen_at, saved, row_bytes);
          video_load_block(screen_at, row_buffer.data(), row_bytes);
        }
        break;
      default: return buffer;
    }
    screen_at = static_cast<uint16_t>(screen_at + v.screen_cols * 2);
    saved += row_bytes;
  }
  return buffer;
}
