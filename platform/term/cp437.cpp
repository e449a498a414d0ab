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
  for (int i = 0; i < 32; ++i) t[i] = low[i];
  for (int i = 32; i < 127; ++i) t[i] = static_cast<char32_t>(i);
  t[127] = U'⌂';
  for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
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
