// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/keyer_protocol.h"

#include <optional>
#include <string_view>

#include "platform/settings.h"

namespace {

// Turns one datagram into keyer requests. keyer_requests checks the length, strips the line end
// and refuses unprintable bytes, then hands the body to the text or the escape parser, so whatever
// text they pass on, replies included, is printable ASCII. Both append to the caller's vector and
// keep nothing between datagrams; a refused datagram shows only as an empty result.
bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

bool all_printable(std::string_view s) {
  for (char c : s) {
    if (!printable(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

// A whole decimal number of at most five digits, nothing else.
std::optional<int> whole_number(std::string_view s) {
  // Five digits end at 99999, so v cannot overflow. Empty input is refused rather than read as 0,
  // which for the tone would mean silence.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Splits the text at each speed step, keeping the order: "CQ+TEST-" gives text "CQ", step 2, text
// "TEST", step -2.
void text_requests(std::string_view text, std::vector<KeyerRequest>& out) {
  using Kind = KeyerRequest::Kind;
  std::string run;  // characters since the last speed step
  auto flush = [&] {
    if (!run.empty()) out.push_back({Kind::text, 0, std::move(run)});
    // A moved-from string has no promised content, so it is emptied before the next run.
    run.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' || c == '-') {
      flush();
      out.push_back({Kind::speed_step, c == '+' ? KEYER_SPEED_STEP_WPM : -KEYER_SPEED_STEP_WPM, {}});
    } else if (c == '~') {
      continue;
    } else if (c == '^') {
      // Everything before the caret comes back once it has been keyed; what
      // follows it is no part of the message.
      flush();
      std::string back;
      // Copies from the start of the text, not from the last step, and keeps the step signs:
      // "A+B~^" gives text "A", step 2, text "B", then reply_here "A+B".
      for (char k : text.substr(0, i)) {
        if (k != '~') back += k;
      }
      out.push_back({Kind::reply_here, 0, std::move(back)});
      return;
    } else {
      run += c;
    }
  }
  flush();
}

void escape_request(std::string_view body, std::vector<KeyerRequest>& out) {
  using Kind = KeyerRequest::Kind;
  if (body.empty()) return;
  const char code = body[0];
  const std::string_view value = body.substr(1);
  switch (code) {
    case '0':
      if (value.empty()) out.push_back({Kind::reset, 0, {}});
      return;
    case '2':
      // A speed out of range is dropped, not clamped: 60 gives no request and the speed stays.
      if (const auto wpm = whole_number(value); wpm && *wpm >= KEYER_SPEED_MIN_WPM && *wpm <= KEYER_SPEED_MAX_WPM)
        out.push_back({Kind::speed, *wpm, {}});
      return;
    case '3':
      if (const auto hz = whole_number(value); hz && (*hz == 0 || (*hz >= SIDETONE_MIN_HZ && *hz <= SIDETONE_MAX_HZ)))
        out.push_back({Kind::tone, *hz, {}});
      return;
    case '4':
      if (value.empty()) out.push_back({Kind::abort, 0, {}});
      return;
    case '6':
      if (value.empty()) out.push_back({Kind::word_mode, 0, {}});
      return;
    case 'a':
      if (value == "0" || value == "1") out.push_back({Kind::ptt, value == "1" ? 1 : 0, {}});
      return;
    // An empty value still asks for a reply, just "h".
    case 'h': out.push_back({Kind::reply, 0, "h" + std::string(value)}); return;
    default:
      // '5' (end the program) among them: the operator ends it, not a logger.
      return;
  }
}

}  // namespace

std::vector<KeyerRequest> keyer_requests(std::span<const uint8_t> datagram) {
  std::vector<KeyerRequest> out;
  // The length is taken before the line end is stripped: 255 characters with CR and LF make 257
  // bytes and are refused.
  if (datagram.size() > KEYER_DATAGRAM_MAX) return out;
  std::string_view bytes(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
  if (bytes.empty()) return out;
  const bool escape = static_cast<uint8_t>(bytes[0]) == KEYER_ESC;
  // ESC is itself unprintable, so the leading one comes off before the check; another further in
  // refuses the whole datagram.
  const std::string_view body = escape ? bytes.substr(1) : bytes;
  if (!all_printable(body)) return out;
  if (escape) {
    escape_request(body, out);
  } else {
    text_requests(body, out);
  }
  return out;
}
