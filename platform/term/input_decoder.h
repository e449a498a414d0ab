// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input to BIOS key words (scan code << 8 | ASCII).
//
// A pure record fed bytes with the time they arrived. Recognised escape
// sequences become cursor, function and Alt keys; every other complete CSI,
// SS3, OSC, DCS, APC, PM or SOS sequence (mouse and focus reports included) is
// swallowed whole and never turned into keys. A lone Esc becomes the Esc key
// once esc_timeout_ns passes with no further byte. UTF-8 characters become
// their code-page-437 code where it has one and are dropped otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct InputDecoder {
  enum class State : uint8_t {
    ground,
    esc,         // ESC seen: Esc key, Alt+key or the start of a sequence
    csi,         // ESC [ ... up to a final byte
    csi_linux,   // ESC [ [ : the Linux console's F1-F5
    ss3,         // ESC O ... up to a final byte
    string,      // OSC, DCS, APC, PM, SOS: up to BEL or ESC backslash
    string_esc,  // ESC inside a string
    mouse_x10,   // ESC [ M and its three raw bytes
    utf8,        // inside a multi-byte UTF-8 character
  };

  int64_t esc_timeout_ns = 30'000'000;

  State state = State::ground;
  int64_t last_byte_ns = 0;          // when the pending sequence last grew
  std::array<uint8_t, 16> params{};  // CSI/SS3 parameter and intermediate bytes
  uint8_t param_len = 0;
  bool param_overflow = false;  // more parameter bytes than fit: unknown, swallowed
  uint8_t raw_left = 0;         // mouse_x10 bytes, or utf8 continuation bytes, still to come
  char32_t utf8_cp = 0;
  uint8_t utf8_len = 0;
};

// Feeds bytes that arrived at now_ns; finished keys are appended to keys.
// A pending Esc older than the timeout is resolved first.
void decoder_feed(InputDecoder& d, const uint8_t* bytes, size_t len, int64_t now_ns, std::vector<uint16_t>& keys);

// Resolves a pending lone Esc (or drops an unfinished sequence) once the
// timeout has passed with no further byte.
void decoder_expire(InputDecoder& d, int64_t now_ns, std::vector<uint16_t>& keys);

// When decoder_expire next has something to do, if anything is pending.
std::optional<int64_t> decoder_deadline_ns(const InputDecoder& d);

inline bool decoder_idle(const InputDecoder& d) { return d.state == InputDecoder::State::ground; }

// PC scan code of a printable ASCII character on a US keyboard (0 if none).
uint8_t ascii_scan_code(uint8_t c);
