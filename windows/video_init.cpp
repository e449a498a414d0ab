// SPDX-License-Identifier: GPL-3.0-or-later
// Video detection: which adapter and text mode, where the page lies, and the
// one global video state everything in windows/ reads.
#include <cstdint>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "windows/video.h"

void video_init() {
  VideoState& v = video_state;
  if (v.init_done) return;
  v.init_done = true;

  // An EGA or VGA BIOS answers with the rows; an older one leaves DX alone.
  const uint16_t dx = bios_font_info(0);
  if ((dx & 0xFF) != 0) v.screen_rows = uint16_t((dx & 0xFF) + 1);

  const BiosMode mode_info = bios_get_mode();
  v.screen_cols = mode_info.cols;
  uint8_t mode = mode_info.mode;

  bool mono = false;
  if (mode == 7) {
    if ((bios_equipment() & 0x30) == 0x30) {
      mono = true;
      v.shadow_screen = heap_alloc(4096);
      if (v.shadow_screen == nullptr) {
        con_printf("Insufficient memory : Windows\n");
        program_exit(1);
      }
    } else {
      mode = 0;  // mode 7 on a colour adapter: treat as colour text
    }
  }
  if (!mono) {
    v.video_class = VIDEO_COLOUR;
    v.video_segment = 0xB800;
    if (mode > 3) {
      v.video_class = VIDEO_UNSUPPORTED;
      if (mode > 6 && v.screen_rows != 43) v.video_class = VIDEO_BIOS;
    }
  }

  // Under a multitasker every direct access goes to the buffer it hands out.
  if (dos_multitasker_check(0x4445, 0x5351) != 0xFF) {
    v.video_segment = bios_get_video_buffer(v.video_segment);
  }

  const BiosCursor c = bios_get_cursor(mode_info.page);
  v.startup_cursor_shape = c.shape;
  v.cursor_row = c.row;
  v.cursor_col = c.col;
  v.out_row = c.row;
  v.out_col = c.col;
}

void video_set_region(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
  video_state.region_top = top;
  video_state.region_left = left;
  video_state.region_bottom = bottom;
  video_state.region_right = right;
}
