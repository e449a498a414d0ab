// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer's protocol under arbitrary datagrams.
//
// Checks: no crash; a datagram over the limit, or with any byte that is not
// printable ASCII (but a trailing line end and a leading ESC), gives no
// request; text requests hold only the datagram's own printable bytes and
// never a speed step, '~' or '^'; every value is within its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/net/keyer_protocol.h"
#include "platform/settings.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool clean(std::span<const uint8_t> d) {
  size_t end = d.size();
  while (end > 0 && (d[end - 1] == '\r' || d[end - 1] == '\n')) --end;
  for (size_t i = 0; i < end; ++i) {
    if (i == 0 && d[i] == KEYER_ESC) continue;
    if (d[i] < 0x20 || d[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  const auto requests = keyer_requests(datagram);
  if (size > KEYER_DATAGRAM_MAX || !clean(datagram)) check(requests.empty());
  using Kind = KeyerRequest::Kind;
  for (const KeyerRequest& r : requests) {
    switch (r.kind) {
      case Kind::text:
        check(!r.text.empty());
        for (char c : r.text) check(c >= 0x20 && c <= 0x7E && c != '+' && c != '-' && c != '~' && c != '^');
        break;
      case Kind::speed: check(r.value >= KEYER_SPEED_MIN_WPM && r.value <= KEYER_SPEED_MAX_WPM); break;
      case Kind::speed_step: check(r.value == KEYER_SPEED_STEP_WPM || r.value == -KEYER_SPEED_STEP_WPM); break;
      case Kind::tone: check(r.value == 0 || (r.value >= SIDETONE_MIN_HZ && r.value <= SIDETONE_MAX_HZ)); break;
      case Kind::ptt: check(r.value == 0 || r.value == 1); break;
      default: break;
    }
  }
  return 0;
}
