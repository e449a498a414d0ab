// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a frame is made of on one terminal, worked out once from its
// capabilities: each PC attribute's SGR sequence, each code-page glyph, the
// cursor controls, and what puts the terminal back at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/term/capabilities.h"

struct GlyphBytes {
  char bytes[3];
  uint8_t len;
  bool line_drawing;  // shown from the terminal's line-drawing set (between acs_on and acs_off)
};

struct TermEncoding {
  std::array<GlyphBytes, 256> glyphs{};
  // [blink_mode][attribute]: the whole sequence, from a reset; equal ones share an id.
  std::array<std::array<std::string, 256>, 2> sgr;
  std::array<std::array<uint8_t, 256>, 2> sgr_id{};
  std::string acs_on, acs_off;
  std::string charset_reset;                   // with every redraw: the line-drawing set enabled and left
  std::string cursor_block, cursor_underline;  // empty: the shape is left alone
  std::string cursor_hide, cursor_show;        // empty: the cursor cannot be hidden
  std::string restore;  // attributes, character set, cursor shape and a shown cursor, as before the program
};

TermEncoding make_encoding(const TermCaps& caps);

// The encoding of the default capabilities: 16 colours, UTF-8, DECSCUSR.
const TermEncoding& default_encoding();

// SGR parameters for a PC attribute byte on a terminal with caps, without the
// leading reset ("93;44", "1;33;44", "7"; empty when nothing is set).
// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
// In blink mode attribute bit 7 blinks; otherwise it brightens the background.
std::string sgr_params(const TermCaps& caps, uint8_t attr, bool blink_mode);
