// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/video/video_hardware.h"

#include <algorithm>
#include <array>

namespace {

// Mode-control values the BIOS programs for modes 0 to 7.
constexpr std::array<uint8_t, 8> kModeControl = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};

void put8(VideoHardware& v, uint32_t linear, uint8_t value) { v.memory[linear] = value; }
// Low byte first, the order bda16 reads back.
void put16(VideoHardware& v, uint32_t linear, uint16_t value) {
  v.memory[linear] = static_cast<uint8_t>(value);
  v.memory[linear + 1] = static_cast<uint8_t>(value >> 8);
}

// Blanks with attribute 7, as the BIOS leaves the screen after a mode set.
void clear_text(VideoHardware& v, uint32_t base, uint32_t bytes) {
  // The second bound cuts off a buffer that would run past the end of memory, as one at a high
  // multitasker segment could.
  for (uint32_t a = base; a + 1 < base + bytes && a + 1 < VideoHardware::kMemoryBytes; a += 2) {
    put16(v, a, 0x0720);
  }
}

}  // namespace

// Mode 7 alone is not enough: without both equipment bits the text lies in the colour buffer.
bool video_mono_display(const VideoHardware& v) { return v.report.mode == 7 && (v.report.equipment & 0x30) == 0x30; }

// A multitasker's buffer goes before either adapter's, whatever the mode.
uint32_t video_text_base(const VideoHardware& v) {
  const VideoReport& r = v.report;
  if (r.multitasker_segment) return pc_linear(*r.multitasker_segment, 0);
  return video_mono_display(v) ? VideoHardware::kMonoBuffer : VideoHardware::kColourBuffer;
}

VideoHardware::VideoHardware(const VideoReport& r, PortBus& ports) : report(r) {
  VideoHardware* v = this;
  const bool mono = video_mono_display(*v);
  const uint32_t bda = pc_linear(VideoHardware::kBiosData, 0);
  // font_rows_dl holds the last row's number, so 24 means 25 rows; 0 stands for no answer and also
  // gives 25.
  const uint16_t rows = r.font_rows_dl ? uint16_t(r.font_rows_dl + 1) : uint16_t{25};
  const uint16_t cols = r.cols ? r.cols : uint16_t{80};
  // Rounded up to a multiple of 256: 25 x 80 x 2 is 4000 bytes, which becomes 4096.
  const uint16_t page_bytes = static_cast<uint16_t>((uint32_t{rows} * cols * 2 + 0xFF) & 0xFF00);
  const uint8_t mode_control = r.mode < kModeControl.size() ? kModeControl[r.mode] : 0x29;

  put16(*v, bda + 0x10, r.equipment);
  put8(*v, bda + 0x49, r.mode);
  put16(*v, bda + 0x4A, cols);
  put16(*v, bda + 0x4C, page_bytes);
  put16(*v, bda + 0x4E, 0);
  put16(*v, bda + 0x60, mono ? 0x0B0C : 0x0607);
  put8(*v, bda + 0x62, 0);
  put16(*v, bda + 0x63, mono ? 0x3B4 : 0x3D4);
  put8(*v, bda + 0x65, mode_control);
  put8(*v, bda + 0x84, static_cast<uint8_t>(rows - 1));
  // Both registers start alike, so display_view finds the same settings whichever one the mode
  // selects.
  v->mode_control_3b8 = mode_control;
  v->mode_control_3d8 = mode_control;

  clear_text(*v, VideoHardware::kMonoBuffer, 0x8000);
  clear_text(*v, VideoHardware::kColourBuffer, 0x8000);
  if (r.multitasker_segment) clear_text(*v, pc_linear(*r.multitasker_segment, 0), 0x8000);

  // The registers are write-only: a read sees the open bus.
  auto read = [](uint16_t) -> uint8_t { return 0xFF; };
  // The handlers keep this object's address, so it must not move while the ports are attached. A
  // write just stores the byte; it shows at the next display_view.
  mono_port = ports.attach(0x3B8, 1, read, [v](uint16_t, uint8_t value) { v->mode_control_3b8 = value; });
  colour_port = ports.attach(0x3D8, 1, read, [v](uint16_t, uint8_t value) { v->mode_control_3d8 = value; });
}

// Columns and page size come from the BIOS data area, not the report, so changes made there count.
// With 80 columns and 4096-byte pages, page 1, row 2, column 5 lies 4096 + 165 x 2 = 4426 bytes
// past the text base.
uint8_t* video_text_cell(VideoHardware& v, uint8_t page, uint16_t row, uint16_t col) {
  const uint32_t bda = pc_linear(VideoHardware::kBiosData, 0);
  const std::vector<uint8_t>& mem = v.memory;
  const uint32_t cols = std::max<uint32_t>(uint32_t{mem[bda + 0x4A]} | uint32_t{mem[bda + 0x4B]} << 8, 1);
  const uint32_t page_bytes = uint32_t{mem[bda + 0x4C]} | uint32_t{mem[bda + 0x4D]} << 8;
  const uint32_t at = video_text_base(v) + uint32_t{page & 7u} * page_bytes + (uint32_t{row} * cols + col) * 2;
  // Beyond the end, the last cell in memory is returned, so the character and its attribute byte
  // can both be reached.
  return &v.memory[std::min<uint32_t>(at, VideoHardware::kMemoryBytes - 2)];
}
