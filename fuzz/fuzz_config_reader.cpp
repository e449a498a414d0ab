// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the configuration file reader: any bytes must be read to an end
// without a fault, and the result must not depend on how the bytes arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    if (config_read_delay({}, 993) != 993) std::abort();
    return 0;
  }
  // The first byte picks the piece size for the second reading.
  const size_t piece = (data[0] % 7) + 1;
  const std::span<const uint8_t> bytes(data + 1, size - 1);

  const int16_t whole = config_read_delay(bytes, 993);

  ConfigReader r;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    config_reader_feed(r, bytes.subspan(at, std::min(piece, bytes.size() - at)));
  }
  config_reader_finish(r);
  if (r.delay_count != whole) std::abort();
  return 0;
}
