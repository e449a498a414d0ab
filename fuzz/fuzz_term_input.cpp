// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input decoder under arbitrary bytes and arrival times.
//
// Input: records of [gap in ms][length][bytes...]. Checks: no crash, the
// decoder's state stays within its fixed bounds, no more keys come out than
// bytes went in, and a sequence that no key sends, slipped in wherever the
// decoder is between keys, is swallowed whole: it gives no key and leaves the
// decoder between keys again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/term/input_decoder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_bounds(const InputDecoder& d) {
  check(d.param_len <= d.params.size());
  check(d.raw_left <= 3);
  check(d.utf8_len <= 3);
}

// Sequences no key sends: mouse reports, focus, device answers, OSC and DCS
// strings. The last one is built from the input itself.
std::string unknown_sequence(uint8_t pick, const uint8_t* data, size_t len) {
  switch (pick % 6) {
    case 0: return "\x1b[<0;12;5M";
    case 1: return "\x1b[I";
    case 2: return "\x1b[?1;2c";
    case 3: return "\x1b]11;rgb:0000/0000/0000\x1b\\";
    case 4: return "\x1bP1$r0m\x1b\\";
    default: {
      std::string s = "\x1b[<";
      for (size_t i = 0; i < len && i < 40; ++i) s += static_cast<char>(0x30 + data[i] % 0x10);
      s += (len % 2) ? 'M' : 'm';
      return s;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputDecoder d;
  std::vector<uint16_t> keys;
  int64_t now_ns = 0;
  size_t fed = 0, i = 0;
  while (i + 2 <= size) {
    now_ns += static_cast<int64_t>(data[i]) * 1'000'000;
    const size_t len = std::min<size_t>(data[i + 1], size - i - 2);
    const uint8_t* chunk = data + i + 2;
    i += 2 + len;

    if (decoder_idle(d)) {
      InputDecoder probe = d;
      std::vector<uint16_t> probe_keys;
      const std::string seq = unknown_sequence(static_cast<uint8_t>(len), chunk, len);
      decoder_feed(probe, reinterpret_cast<const uint8_t*>(seq.data()), seq.size(), now_ns, probe_keys);
      check(probe_keys.empty());
      check(decoder_idle(probe));
    }

    decoder_feed(d, chunk, len, now_ns, keys);
    fed += len;
    check_bounds(d);
    check(keys.size() <= fed);
    if (const auto deadline = decoder_deadline_ns(d)) check(*deadline > now_ns);
  }
  decoder_expire(d, now_ns + d.esc_timeout_ns, keys);
  check(decoder_idle(d));
  check(keys.size() <= fed);
  return 0;
}
