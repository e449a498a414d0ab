// SPDX-License-Identifier: GPL-3.0-or-later
// The video BIOS, the equipment list and the DOS services next to them, as plain
// functions on the installed machine. Each names the function it stands for.
//
// Text lives in the page buffers at video_text_base(): pages of the size in the
// BIOS data area, one after another. The graphics modes keep a text buffer too,
// so every service works in every mode.
#pragma once

#include <cstdint>

struct BiosCursor {
  uint16_t shape;  // CX: start scan line << 8 | end scan line
  uint8_t row;     // DH
  uint8_t col;     // DL
};

struct BiosMode {
  uint8_t mode;  // AL
  uint8_t cols;  // AH
  uint8_t page;  // BH: the active page
};

void bios_set_cursor_shape(uint16_t shape);                        // 0x01, CX
void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col);  // 0x02, BH DH DL
BiosCursor bios_get_cursor(uint8_t page);                          // 0x03, BH
void bios_set_active_page(uint8_t page);                           // 0x05, AL
// 0x06 / 0x07: scroll the rectangle up / down by lines (0: blank it all), the
// new lines filled with blanks in attr. Clipped to the screen.
void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
void bios_scroll_down(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
uint16_t bios_read_cell(uint8_t page);                                          // 0x08: AH attr, AL char
void bios_write_cells(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count);  // 0x09
// 0x0E: at the active page's cursor, keeping the cell's attribute; CR, LF, BS
// and BEL act; the whole screen scrolls up at the bottom.
void bios_teletype(uint8_t ch);
BiosMode bios_get_mode();  // 0x0F
// 0x1130 (BH = 0): DX as it comes back; DL = rows - 1, or dx unchanged when
// the BIOS does not answer.
uint16_t bios_font_info(uint16_t dx);
uint16_t bios_equipment();  // INT 0x11

// DOS 0x2B with AL = 1: "set date", which a DESQview-compatible multitasker
// answers for CX = 0x4445, DX = 0x5351 with its version. AL = 0xFF: none.
uint8_t dos_multitasker_check(uint16_t cx, uint16_t dx);
// Video 0xFE with ES, DI = 0: the buffer the program should write to (ES back).
uint16_t bios_get_video_buffer(uint16_t es);
// DOS 0x02: character output. BEL rings the bell, TAB advances with blanks to
// the next multiple of 8 columns, everything else goes through the teletype.
void dos_char_out(uint8_t ch);
