// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/encoding.h"

#include <map>

#include "platform/term/cp437.h"

namespace {

// Works out in advance the bytes a terminal needs for each character code and video attribute.
// make_encoding fills the tables from a TermCaps: glyph_for supplies the characters, and
// sgr_params the colour numbers, once for each meaning of the attribute's top bit. PC colours hold
// blue in bit 0 and red in bit 2, SGR colours the reverse, so this function swaps the two: 1
// (blue) becomes 4, and 6 becomes 3.
constexpr int ansi_colour(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// How light a PC colour looks (the CGA's levels, brown's green at half).
int lightness(int pc) {
  // The bright bit adds one step to each channel, so 7 comes to 200, 8 to 100 and 15 to 300.
  const int level = pc & 8 ? 1 : 0;
  const int r = (pc & 4 ? 2 : 0) + level;
  const int g = (pc == 6 ? 1 : pc & 2 ? 2 : 0) + level;
  const int b = (pc & 1 ? 2 : 0) + level;
  return 30 * r + 59 * g + 11 * b;
}

void add(std::string& s, int n) {
  if (!s.empty()) s += ';';
  s += std::to_string(n);
}

GlyphBytes glyph_for(const TermCaps& caps, uint8_t code) {
  GlyphBytes g{};
  if (caps.utf8) {
    std::string u;
    append_utf8(u, cp437_to_unicode(code));
    for (size_t i = 0; i < u.size() && i < sizeof g.bytes; ++i) g.bytes[i] = u[i];
    g.len = static_cast<uint8_t>(u.size());
    return g;
  }
  g.len = 1;
  if (const char letter = cp437_line_drawing(code); letter && !caps.acs_on.empty()) {
    for (size_t i = 0; i + 1 < caps.acs_map.size(); i += 2) {
      const char shown = caps.acs_map[i + 1];
      // Only printable ASCII is taken from the terminal's map; otherwise the code falls back to
      // cp437_ascii.
      if (caps.acs_map[i] == letter && shown > 0x20 && shown < 0x7F) {
        g.bytes[0] = shown;
        g.line_drawing = true;
        return g;
      }
    }
  }
  g.bytes[0] = cp437_ascii(code);
  return g;
}

}  // namespace

std::string sgr_params(const TermCaps& caps, uint8_t attr, bool blink_mode) {
  const int fg = attr & 0x0F;
  // Bit 7 means blink or a bright background, depending on the mode. With bold available, 0x1E
  // gives "93;44" at 16 colours, "1;33;44" at 8 and "1" without colour.
  const int bg = (attr >> 4) & (blink_mode ? 0x07 : 0x0F);
  const bool blink = blink_mode && (attr & 0x80) && caps.blink;
  std::string s;
  if (caps.colours >= 16) {
    if (blink) add(s, 5);
    add(s, (fg & 8 ? 90 : 30) + ansi_colour(fg & 7));
    add(s, (bg & 8 ? 100 : 40) + ansi_colour(bg & 7));
  } else if (caps.colours >= 8) {
    // Bright foregrounds as bold (the Linux console and most 8-colour
    // terminals show it brighter); bright backgrounds have no equivalent.
    if ((fg & 8) && caps.bold) add(s, 1);
    if (blink) add(s, 5);
    add(s, 30 + ansi_colour(fg & 7));
    add(s, 40 + ansi_colour(bg & 7));
  } else {
    // No colour: a background lighter than its text (the menu bar, the
    // dialogs' frames) is reverse video, a bright text is bold (dark grey
    // is the one bright colour darker than plain text).
    if (fg > 8 && caps.bold) add(s, 1);
    if (blink) add(s, 5);
    if (lightness(bg) > lightness(fg) && caps.reverse) add(s, 7);
  }
  return s;
}

TermEncoding make_encoding(const TermCaps& caps) {
  TermEncoding e;
  for (int code = 0; code < 256; ++code)
    e.glyphs[static_cast<size_t>(code)] = glyph_for(caps, static_cast<uint8_t>(code));
  for (int mode = 0; mode < 2; ++mode) {
    std::map<std::string, uint8_t> ids;
    for (int attr = 0; attr < 256; ++attr) {
      const std::string params = sgr_params(caps, static_cast<uint8_t>(attr), mode == 1);
      // The leading 0 clears earlier attributes, so a sequence does not depend on the one before
      // it.
      std::string seq = params.empty() ? "\x1b[0m" : "\x1b[0;" + params + "m";
      // Attributes with equal sequences share an id. Numbering restarts for each mode, so ids
      // compare only within one mode, and 256 attributes need no id above 255.
      const auto id = ids.emplace(seq, static_cast<uint8_t>(ids.size())).first->second;
      e.sgr[static_cast<size_t>(mode)][static_cast<size_t>(attr)] = std::move(seq);
      e.sgr_id[static_cast<size_t>(mode)][static_cast<size_t>(attr)] = id;
    }
  }
  bool uses_acs = false;
  for (const auto& g : e.glyphs) uses_acs |= g.line_drawing;
  // With UTF-8 no glyph uses the set, and these strings stay empty.
  if (uses_acs) {
    e.acs_on = caps.acs_on;
    e.acs_off = caps.acs_off;
    e.charset_reset = caps.acs_enable + caps.acs_off;
  }
  // Both shapes are taken or neither, so an empty cursor_block is enough to tell restore to leave
  // the shape alone.
  if (!caps.cursor_block.empty() && !caps.cursor_underline.empty()) {
    e.cursor_block = caps.cursor_block;
    e.cursor_underline = caps.cursor_underline;
  }
  e.cursor_hide = caps.cursor_hide;
  e.cursor_show = caps.cursor_show;
  e.restore = caps.attr_reset + e.acs_off + (e.cursor_block.empty() ? "" : caps.cursor_shape_reset) + e.cursor_show;
  return e;
}

const TermEncoding& default_encoding() {
  static const TermEncoding e = make_encoding(TermCaps{});
  return e;
}
