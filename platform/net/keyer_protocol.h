// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer's protocol, as loggers speak it over UDP (the one of
// cwdaemon): a datagram is either text to key, or an escape request (ESC, a
// code letter or digit, a value). A trailing CR/LF is no part of either.
//
//   text        printable ASCII; '+' and '-' in it step the speed 2 wpm up
//               or down where they stand, '~' (an extra gap) is dropped, and
//               '^' ends the text and asks for it back once it is sent
//   ESC 0       reset          ESC 2 N   speed N wpm, 5 to 52
//   ESC 3 N     tone N Hz, 0 (silent) or as WAVEQUIVER_SIDETONE takes
//   ESC 4       abort          ESC 5     end the program: refused, the
//                                        operator owns the program
//   ESC 6       word mode (aborts are ignored until a reset)
//   ESC a 1/0   PTT on / off   ESC h T   reply "hT" once the next text is sent
//
// Datagrams over KEYER_DATAGRAM_MAX bytes, any byte outside printable ASCII
// (but the trailing line end and the leading ESC), a value that is not a
// whole number in range, and every other request give no request at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t KEYER_DATAGRAM_MAX = 256;
inline constexpr uint8_t KEYER_ESC = 27;
inline constexpr int KEYER_SPEED_MIN_WPM = 5;
inline constexpr int KEYER_SPEED_MAX_WPM = 52;
// The speed step of a '+' or '-' in text.
inline constexpr int KEYER_SPEED_STEP_WPM = 2;

struct KeyerRequest {
  enum class Kind : uint8_t {
    text,        // text: the characters to key, as sent (not yet upper-cased)
    speed,       // value: wpm
    speed_step,  // value: wpm to add (negative: slower)
    tone,        // value: Hz, 0 silent
    abort,
    reset,
    ptt,  // value: 1 on, 0 off
    word_mode,
    reply,       // text: what to send back once the next text is keyed ("h" and the value)
    reply_here,  // text: the text just before, to send back once it is keyed
  };
  Kind kind;
  int value = 0;
  std::string text;

  bool operator==(const KeyerRequest&) const = default;
};

// Pre: datagram is one whole datagram as received (any bytes, any length).
// The requests it makes, in order; none for a datagram that is ignored.
std::vector<KeyerRequest> keyer_requests(std::span<const uint8_t> datagram);
