// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/video/display_view.h"

#include <algorithm>

#include "platform/video/video_hardware.h"

namespace {
// Low byte first, as the PC stores words: bytes 0x50, 0x00 give 80.
uint16_t bda16(const VideoHardware& v, uint16_t offset) {
  const uint32_t a = pc_linear(VideoHardware::kBiosData, offset);
  return uint16_t(v.memory[a] | v.memory[a + 1] << 8);
}
uint8_t bda8(const VideoHardware& v, uint16_t offset) { return v.memory[pc_linear(VideoHardware::kBiosData, offset)]; }
}  // namespace

// The cells are not copied: the view points into v.memory, so it must not outlive v and later
// writes show through it.
DisplayView display_view(const VideoHardware& v) {
  DisplayView view;
  const bool mono = video_mono_display(v);
  // Eight cursor words fill 0x50 to 0x5F; the mask keeps the lookup below from running into the
  // cursor shape at 0x60.
  const uint8_t page = bda8(v, 0x62) & 7;
  // At least 1, since the row limit below divides by it.
  view.cols = std::max<uint16_t>(bda16(v, 0x4A), 1);
  view.rows = uint16_t(bda8(v, 0x84) + 1);

  uint32_t start = video_text_base(v) + uint32_t{page} * bda16(v, 0x4C);
  // From 0xB8000, page 7 with page size 0xFFFF would start at 0x127FF9, past the end; unclamped,
  // the subtraction below would wrap.
  start = std::min<uint32_t>(start, VideoHardware::kMemoryBytes - 2);
  // Never hand out more cells than memory holds behind the start.
  const uint32_t fit = (VideoHardware::kMemoryBytes - start) / 2 / view.cols;
  // Can become 0 when not even one full row fits.
  view.rows = uint16_t(std::min<uint32_t>(view.rows, fit));
  view.cells = &v.memory[start];

  // The register that controls this display: mode 7 answers at 0x3B8.
  const uint8_t control = bda8(v, 0x49) == 7 ? v.mode_control_3b8 : v.mode_control_3d8;
  view.enabled = ModeControl::VideoEnable::any(control);
  view.blink = ModeControl::Blink::any(control);

  const uint16_t pos = bda16(v, uint16_t(0x50 + page * 2));
  view.cursor_row = uint8_t(pos >> 8);
  view.cursor_col = uint8_t(pos);
  view.cursor_shape = bda16(v, 0x60);
  view.cell_lines = (!mono && v.report.mode <= 7) ? 8 : 14;
  view.bells = v.bells;
  return view;
}
