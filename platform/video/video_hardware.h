// SPDX-License-Identifier: GPL-3.0-or-later
// Text-mode video memory, the BIOS data area and the display adapter's
// mode-control registers.
//
// Memory is addressed linearly, segment x 16 + offset. It holds the first
// megabyte and the 64 KiB above it (what a real-mode far pointer can reach with
// the A20 line on), so no segment:offset pair, and no 16-bit cell at one, can
// ever fall outside it.
//
// BIOS data area (segment 0x0040):
//   0x410 word  equipment list (bits 4-5: 10 = 80x25 colour, 11 = monochrome)
//   0x449 byte  video mode
//   0x44A word  columns
//   0x44C word  page size in bytes
//   0x44E word  start offset of the active page
//   0x450 8 words cursor position per page: column low byte, row high byte
//   0x460 word  cursor shape: end scan line low byte, start scan line high byte
//   0x462 byte  active page
//   0x463 word  CRT controller base port (0x3B4 mono, 0x3D4 colour)
//   0x465 byte  mode-control value last set by the BIOS
//   0x484 byte  rows - 1
//
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/io/bit_field.h"
#include "platform/io/port_bus.h"
#include "platform/settings.h"

// The mode-control register (0x3B8 monochrome, 0x3D8 colour; write only).
struct ModeControl {
  using Text80 = BitField<0, 1>;  // 80-column text
  using Graphics = BitField<1, 1>;
  using BlackAndWhite = BitField<2, 1>;
  using VideoEnable = BitField<3, 1>;      // the video signal: clear blanks the screen
  using HighResGraphics = BitField<4, 1>;  // 640-dot graphics
  using Blink = BitField<5, 1>;            // attribute bit 7 blinks (clear: bright background)
};

// The console text library's own state (the C runtime's, so it lives and dies
// with the machine).
struct ConsoleText {
  uint8_t row = 0;
  uint8_t col = 0;
  uint8_t attr = 7;  // background x 16 + foreground
};

struct VideoHardware {
  // Video memory and the BIOS data area as the BIOS leaves them for the mode r
  // reports (screens blank), and the mode-control registers on ports.
  VideoHardware(const VideoReport& r, PortBus& ports);
  VideoHardware(const VideoHardware&) = delete;
  VideoHardware& operator=(const VideoHardware&) = delete;

  static constexpr uint32_t kMemoryBytes = 0x110000;
  static constexpr uint32_t kMonoBuffer = 0xB0000;
  static constexpr uint32_t kColourBuffer = 0xB8000;
  static constexpr uint16_t kBiosData = 0x0040;

  std::vector<uint8_t> memory = std::vector<uint8_t>(kMemoryBytes, 0);
  uint8_t mode_control_3b8 = 0x29;  // last value written to each register
  uint8_t mode_control_3d8 = 0x29;
  VideoReport report;  // what the video BIOS and the equipment list answer
  uint32_t bells = 0;
  ConsoleText con;
  PortBus::Registration mono_port;
  PortBus::Registration colour_port;
};

// Linear address of segment:offset.
constexpr uint32_t pc_linear(uint16_t segment, uint16_t offset) { return uint32_t{segment} * 16 + offset; }

// True when the adapter shows mode 7 on a monochrome adapter (buffer 0xB0000,
// 14-line cells); otherwise the text lives at 0xB8000.
bool video_mono_display(const VideoHardware& v);
// Linear address of the text buffer of page 0 as the BIOS and the display use
// it: a multitasker's buffer when one is reported, else the adapter's.
uint32_t video_text_base(const VideoHardware& v);
// The two bytes (character, attribute) of the cell at (row, col) of a text
// page, addressed as the BIOS and the display do. Positions beyond the screen
// run on along the buffer; the pointer always stays inside memory.
uint8_t* video_text_cell(VideoHardware& v, uint8_t page, uint16_t row, uint16_t col);
