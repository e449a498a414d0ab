// The formatted console input "%i": a line typed with echo at the hardware
// cursor, then a C-style integer taken from its start.
//
// The line comes from the keyboard's type-ahead queue, so keys typed before the
// read began start the line. Editing: Backspace (8, or 127 as many terminals
// send it) erases the last character and its echo; Enter (13) ends the line;
// Tab counts as a blank. A two-byte key (0, scan code) is dropped whole, and so
// are other control codes: none of them can be part of a number. The line holds
// at most kLineMax characters; keys beyond that are ignored until Backspace or
// Enter. Whatever the number does not take is thrown away with its line, so a
// stray letter spoils one read only, never every later one.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"

namespace {

constexpr size_t kLineMax = 127;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 127;
constexpr uint8_t kTab = 9;

struct InputLine {
  std::array<uint8_t, kLineMax> text{};
  size_t length = 0;
};

void echo(uint8_t c) { con_printf("%c", static_cast<char>(c)); }

void erase_last(InputLine& line) {
  if (line.length == 0) return;
  --line.length;
  con_printf("\b \b");
}

// Reads one line up to Enter. Pre: none. Post: line holds what was typed.
void read_line(InputLine& line) {
  line.length = 0;
  for (;;) {
    uint8_t c = kb_getch();
    if (c == 0) {  // extended key: its scan code follows and is no character
      kb_getch();
      continue;
    }
    if (c == kEnter) return;
    if (c == kBackspace || c == kDelete) {
      erase_last(line);
      continue;
    }
    if (c == kTab) c = ' ';
    if (c < 0x20) continue;
    if (line.length == kLineMax) continue;
    line.text[line.length++] = c;
    echo(c);
  }
}

bool is_blank(uint8_t c) { return c == ' '; }

int digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Takes an optional sign and a number, decimal, octal after a leading 0 or
// hexadecimal after 0x, from the start of text (after blanks), as C's "%i".
bool scan_int_text(const uint8_t* text, size_t length, int16_t* value) {
  size_t i = 0;
  while (i < length && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < length && text[i] == '0') {
    base = 8;
    // "0x" counts as a hexadecimal prefix only when a hex digit follows it;
    // otherwise the number is the 0 alone, as strtol reads it.
    if (i + 2 < length && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  // The low 16 bits are all that is kept, so the sum wraps modulo 65536 and a
  // number of any length is safe.
  uint16_t number = 0;
  size_t digits = 0;
  while (i < length && digit_value(text[i]) < static_cast<int>(base)) {
    number = static_cast<uint16_t>(number * base + static_cast<unsigned>(digit_value(text[i])));
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) number = static_cast<uint16_t>(0u - number);
  *value = static_cast<int16_t>(number);
  return true;
}

}  // namespace

bool con_scan_int(int16_t* value) {
  InputLine line;
  for (;;) {
    read_line(line);
    size_t first = 0;
    while (first < line.length && is_blank(line.text[first])) ++first;
    if (first < line.length) break;
    // A blank line does not end the reading: take its blanks back off the
    // screen so the operator types again where the prompt left the cursor.
    while (line.length > 0) erase_last(line);
  }
  con_printf("\n");
  return scan_int_text(line.text.data(), line.length, value);
}
