// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/input_decoder.h"

#include "platform/keyboard/keyboard.h"
#include "platform/term/cp437.h"

namespace {

using State = InputDecoder::State;

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;

constexpr uint16_t ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// Scan codes of the printable ASCII characters, 0x20-0x7E, US layout.
constexpr std::array<uint8_t, 95> kScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9 :;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z [\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z {|}~
};

void reset_params(InputDecoder& d) {
  d.param_len = 0;
  d.param_overflow = false;
}

// Ctrl and plain ASCII, as the BIOS reports them.
uint16_t plain_key(uint8_t c) {
  switch (c) {
    case 0x0D:
    case 0x0A: return kEnter;
    case 0x7F:
    case 0x08: return kBackspace;
    case 0x09: return kTab;
    case 0x00: return 0x0300;  // Ctrl-@ / Ctrl-Space
    case 0x1C: return 0x2B1C;  // Ctrl-backslash
    case 0x1D: return 0x1B1D;  // Ctrl-]
    case 0x1E: return 0x071E;  // Ctrl-^
    case 0x1F: return 0x0C1F;  // Ctrl-_
    default: break;
  }
  if (c < 0x20) return static_cast<uint16_t>(ascii_scan_code(static_cast<uint8_t>('a' + c - 1)) << 8 | c);
  return static_cast<uint16_t>(ascii_scan_code(c) << 8 | c);
}

// ESC followed by c: an Alt key, or 0 when c is not one.
uint16_t alt_key(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return ext(ascii_scan_code(c));
  if (c >= '1' && c <= '9') return ext(static_cast<uint8_t>(0x78 + (c - '1')));
  switch (c) {
    case '0': return ext(0x81);
    case '-': return ext(0x82);
    case '=': return ext(0x83);
    case '[':
    case ']':
    case ';':
    case '\'':
    case '`':
    case '\\':
    case ',':
    case '.':
    case '/': return ext(ascii_scan_code(c));
    case 0x7F:
    case 0x08: return ext(0x0E);
    case 0x0D: return ext(0x1C);
    default: return 0;
  }
}

// The first number of a parameter string ("1;5" gives 1); 0 when empty.
int first_param(const InputDecoder& d) {
  int v = 0;
  for (uint8_t i = 0; i < d.param_len; ++i) {
    const uint8_t b = d.params[i];
    if (b < '0' || b > '9') break;
    v = v * 10 + (b - '0');
    if (v > 9999) return -1;
  }
  return v;
}

// Private markers ('<', '=', '>', '?') or intermediates make a sequence one
// that no key sends (mouse reports, device answers): swallowed.
bool plain_params(const InputDecoder& d) {
  if (d.param_overflow) return false;
  for (uint8_t i = 0; i < d.param_len; ++i) {
    const uint8_t b = d.params[i];
    if (b < 0x30 || b > 0x3B) return false;
  }
  return true;
}

constexpr uint16_t kHome = ext(0x47);
constexpr uint16_t kEnd = ext(0x4F);

// The final letters CSI and SS3 share: the cursor keys, Home, End and F1-F4;
// 0 for any other.
uint16_t cursor_or_pf_key(uint8_t final) {
  switch (final) {
    case 'A': return ext(SCAN_UP);
    case 'B': return ext(SCAN_DOWN);
    case 'C': return ext(0x4D);
    case 'D': return ext(0x4B);
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return ext(static_cast<uint8_t>(0x3B + final - 'P'));  // F1-F4
    default: return 0;
  }
}

uint16_t csi_key(const InputDecoder& d, uint8_t final) {
  if (!plain_params(d)) return 0;
  const int p = first_param(d);
  switch (final) {
    case 'Z': return ext(0x0F);  // Shift-Tab
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1-F4 with modifiers ("1;5P"); anything else ("row;col R") is no key.
      return (p >= 0 && p <= 1) ? cursor_or_pf_key(final) : 0;
    case '~':
      switch (p) {
        case 1:
        case 7: return kHome;
        case 2: return ext(0x52);  // Ins
        case 3: return ext(0x53);  // Del
        case 4:
        case 8: return kEnd;
        case 5: return ext(0x49);  // PgUp
        case 6: return ext(0x51);  // PgDn
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return ext(static_cast<uint8_t>(0x3B + p - 11));  // F1-F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return ext(static_cast<uint8_t>(0x40 + p - 17));  // F6-F10
        case 23: return ext(0x85);                                 // F11
        case 24: return ext(0x86);                                 // F12
        default: return 0;
      }
    default: return cursor_or_pf_key(final);
  }
}

uint16_t ss3_key(const InputDecoder& d, uint8_t final) {
  if (!plain_params(d)) return 0;
  if (const uint16_t key = cursor_or_pf_key(final)) return key;
  if (final == 'M') return kEnter;  // keypad Enter in application mode
  // The keypad in application mode: SS3 j-y are * + , - . / 0-9, SS3 X is =.
  static constexpr char kKeypad[] = "*+,-./0123456789";
  if (final >= 'j' && final <= 'y') return plain_key(static_cast<uint8_t>(kKeypad[final - 'j']));
  if (final == 'X') return plain_key('=');
  return 0;
}

void emit(std::vector<uint16_t>& keys, uint16_t key) {
  if (key != 0) keys.push_back(key);
}

void ground_byte(InputDecoder& d, uint8_t b, int64_t now_ns, std::vector<uint16_t>& keys) {
  if (b == 0x1B) {
    d.state = State::esc;
    d.last_byte_ns = now_ns;
    return;
  }
  if (b < 0x80) {
    emit(keys, plain_key(b));
    return;
  }
  // UTF-8 lead bytes; stray continuation bytes and invalid leads are dropped.
  if (b >= 0xC2 && b <= 0xDF) d.utf8_len = 1, d.utf8_cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) d.utf8_len = 2, d.utf8_cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) d.utf8_len = 3, d.utf8_cp = b & 0x07;
  else return;
  d.raw_left = d.utf8_len;
  d.state = State::utf8;
  d.last_byte_ns = now_ns;
}

void start_sequence(InputDecoder& d, State s) {
  d.state = s;
  reset_params(d);
}

// A byte inside CSI or SS3 parameters. Returns false if b does not belong to
// the sequence (the sequence is then dropped and b handled afresh).
bool collect_param(InputDecoder& d, uint8_t b) {
  if (b < 0x20 || b > 0x3F) return false;
  if (d.param_len < d.params.size()) d.params[d.param_len++] = b;
  else d.param_overflow = true;
  return true;
}

void step(InputDecoder& d, uint8_t b, int64_t now_ns, std::vector<uint16_t>& keys);

// A byte that cannot continue the pending sequence: CAN and SUB cancel it,
// ESC starts a new one, anything else is taken as typed.
void abandon(InputDecoder& d, uint8_t b, int64_t now_ns, std::vector<uint16_t>& keys) {
  d.state = State::ground;
  if (b == 0x18 || b == 0x1A) return;
  step(d, b, now_ns, keys);
}

// One function per state: each takes the next byte in that state.
using Keys = std::vector<uint16_t>;

void esc_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  d.last_byte_ns = now_ns;
  switch (b) {
    case '[': start_sequence(d, State::csi); return;
    case 'O': start_sequence(d, State::ss3); return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      start_sequence(d, State::string);
      d.params[0] = b;  // the introducer, for an Alt key if nothing follows
      return;
    case 0x1B: emit(keys, kEsc); return;  // Esc pressed twice: the second may start a sequence
    default: break;
  }
  if (const uint16_t alt = alt_key(b)) {
    emit(keys, alt);
    d.state = State::ground;
    return;
  }
  emit(keys, kEsc);
  d.state = State::ground;
  ground_byte(d, b, now_ns, keys);
}

// A byte of a CSI or SS3 sequence after its start: a parameter, the final
// byte that names the key (read by key_of), or a byte that ends it unread.
void sequence_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys,
                   uint16_t (*key_of)(const InputDecoder&, uint8_t)) {
  if (collect_param(d, b)) return;
  if (b >= 0x40 && b <= 0x7E) {
    emit(keys, key_of(d, b));
    d.state = State::ground;
    return;
  }
  abandon(d, b, now_ns, keys);
}

void csi_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  d.last_byte_ns = now_ns;
  if (d.param_len == 0 && !d.param_overflow && b == '[') {
    d.state = State::csi_linux;
    return;
  }
  if (d.param_len == 0 && !d.param_overflow && b == 'M') {
    d.state = State::mouse_x10;
    d.raw_left = 3;
    return;
  }
  sequence_byte(d, b, now_ns, keys, csi_key);
}

void csi_linux_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  d.state = State::ground;
  if (b >= 'A' && b <= 'E') emit(keys, ext(static_cast<uint8_t>(0x3B + b - 'A')));
  else if (b < 0x20 || b > 0x7E) abandon(d, b, now_ns, keys);
}

void ss3_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  d.last_byte_ns = now_ns;
  sequence_byte(d, b, now_ns, keys, ss3_key);
}

void string_byte(InputDecoder& d, uint8_t b, int64_t now_ns) {
  d.last_byte_ns = now_ns;
  d.param_len = 1;  // something followed the introducer
  if (b == 0x07 || b == 0x18 || b == 0x1A) d.state = State::ground;
  else if (b == 0x1B) d.state = State::string_esc;
}

void string_esc_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  d.last_byte_ns = now_ns;
  if (b == '\\') {
    d.state = State::ground;
    return;
  }
  // ESC without the backslash ends the string and begins something new.
  d.state = State::esc;
  step(d, b, now_ns, keys);
}

void mouse_x10_byte(InputDecoder& d, int64_t now_ns) {
  d.last_byte_ns = now_ns;
  if (--d.raw_left == 0) d.state = State::ground;
}

void utf8_byte(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  if ((b & 0xC0) != 0x80) {
    abandon(d, b, now_ns, keys);
    return;
  }
  d.last_byte_ns = now_ns;
  d.utf8_cp = (d.utf8_cp << 6) | (b & 0x3F);
  if (--d.raw_left == 0) {
    d.state = State::ground;
    if (const auto code = unicode_to_cp437_high(d.utf8_cp)) emit(keys, *code);
  }
}

void step(InputDecoder& d, uint8_t b, int64_t now_ns, Keys& keys) {
  switch (d.state) {
    case State::ground: ground_byte(d, b, now_ns, keys); return;
    case State::esc: esc_byte(d, b, now_ns, keys); return;
    case State::csi: csi_byte(d, b, now_ns, keys); return;
    case State::csi_linux: csi_linux_byte(d, b, now_ns, keys); return;
    case State::ss3: ss3_byte(d, b, now_ns, keys); return;
    case State::string: string_byte(d, b, now_ns); return;
    case State::string_esc: string_esc_byte(d, b, now_ns, keys); return;
    case State::mouse_x10: mouse_x10_byte(d, now_ns); return;
    case State::utf8: utf8_byte(d, b, now_ns, keys); return;
  }
}

}  // namespace

uint8_t ascii_scan_code(uint8_t c) { return (c >= 0x20 && c <= 0x7E) ? kScan[c - 0x20] : 0; }

std::optional<int64_t> decoder_deadline_ns(const InputDecoder& d) {
  if (d.state == State::ground) return std::nullopt;
  return d.last_byte_ns + d.esc_timeout_ns;
}

void decoder_expire(InputDecoder& d, int64_t now_ns, std::vector<uint16_t>& keys) {
  const auto deadline = decoder_deadline_ns(d);
  if (!deadline || now_ns < *deadline) return;
  // What a user typing slowly meant: Esc alone, or Alt+[ / Alt+O / Alt+P ...
  // when the would-be introducer was the last thing typed.
  switch (d.state) {
    case State::esc: emit(keys, kEsc); break;
    case State::csi:
      if (d.param_len == 0 && !d.param_overflow) emit(keys, alt_key('['));
      break;
    case State::ss3:
      if (d.param_len == 0 && !d.param_overflow) emit(keys, alt_key('O'));
      break;
    case State::string:
      if (d.param_len == 0) emit(keys, alt_key(d.params[0]));
      break;
    default: break;  // an unfinished sequence: dropped
  }
  d.state = State::ground;
}

void decoder_feed(InputDecoder& d, const uint8_t* bytes, size_t len, int64_t now_ns, std::vector<uint16_t>& keys) {
  decoder_expire(d, now_ns, keys);
  for (size_t i = 0; i < len; ++i) step(d, bytes[i], now_ns, keys);
}
