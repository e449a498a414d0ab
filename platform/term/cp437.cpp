// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/cp437.h"

#include <algorithm>

namespace {

constexpr std::array<char32_t, 256> make_table() {
  constexpr char32_t low[33] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  constexpr char32_t high[129] =
      U"ÇüéâäàåçêëèïîìÄÅ"
      U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
      U"áíóúñÑªº¿⌐¬½¼¡«»"
      U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
      U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
      U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
      U"αßΓπΣσµτΦΘΩδ∞φε∩"
      U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  std::array<char32_t, 256> t{};
  for (size_t i = 0; i < 32; ++i) t[i] = low[i];
  for (size_t i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[127] = U'⌂';
  for (size_t i = 0; i < 128; ++i) t[128 + i] = high[i];
  return t;
}

}  // namespace

const std::array<char32_t, 256> kCp437 = make_table();

std::optional<uint8_t> unicode_to_cp437_high(char32_t cp) {
  if (cp < 0x80) return std::nullopt;
  const auto it = std::find(kCp437.begin() + 128, kCp437.end(), cp);
  if (it == kCp437.end()) return std::nullopt;
  return static_cast<uint8_t>(it - kCp437.begin());
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char cp437_line_drawing(uint8_t code) {
  // Box drawing, 0xB3-0xDA, as VT100 letters: x vertical, q horizontal, l k m j
  // the corners, t u w v the tees, n the cross.
  constexpr char box[] =
      "xuuukkuxkjjjkmvwtqntt"
      "mlvwtqnvvwwmmllnnjl";
  static_assert(sizeof box - 1 == 0xDA - 0xB3 + 1);
  if (code >= 0xB3 && code <= 0xDA) return box[code - 0xB3];
  switch (code) {
    case 0x04: return '`';  // diamond
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';  // bullet
    case 0x18: return '-';  // arrow up
    case 0x19: return '.';  // arrow down
    case 0x1A: return '+';  // arrow right
    case 0x1B: return ',';  // arrow left
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';  // shades: the checker board
    case 0xDB: return '0';  // solid block
    case 0x9C: return '}';  // pound sign
    case 0xE3: return '{';  // pi
    case 0xF1: return 'g';  // plus-minus
    case 0xF2: return 'z';  // greater than or equal
    case 0xF3: return 'y';  // less than or equal
    case 0xF8: return 'f';  // degree
    default: return 0;
  }
}

char cp437_ascii(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  constexpr char low[] = " \?\?\?*\?\?*\?o\?\?\?\?\?*><|!\?\?-\?^v><\?-^v";
  constexpr char high[] =
      "CueaaaaceeeiiiAAE\?\?ooouuyOUc\?Y\?faiounNao\?--\?\?!<>";  // 0x80-0xAF: letters without their accents
  static_assert(sizeof low - 1 == 0x20 && sizeof high - 1 == 0xB0 - 0x80);
  if (code < 0x20) return low[code];
  if (code == 0x7F) return '?';
  if (code < 0xB0) return high[code - 0x80];
  if (code >= 0xB3 && code <= 0xDA) {
    const char letter = cp437_line_drawing(code);
    return letter == 'x' ? '|' : letter == 'q' ? '-' : '+';
  }
  if (code <= 0xDF) return '#';                                                  // shades, blocks and half blocks
  constexpr char greek[] = "aB\?\?\?\?\?\?\?\?\?\?d\?e\?=\?><\?\?/~\?..\?n2# ";  // 0xE0-0xFF, 0xFF a no-break space
  static_assert(sizeof greek - 1 == 0x100 - 0xE0);
  return greek[code - 0xE0];
}
