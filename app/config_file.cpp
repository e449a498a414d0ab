// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/config_file.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/file/host_file.h"

namespace {

// White space as the C library's "%d" skips it in the C locale.
bool is_blank(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

void take_number(ConfigReader& r) {
  const uint16_t bits = r.negative ? static_cast<uint16_t>(0u - r.magnitude) : r.magnitude;
  r.delay_count = static_cast<int16_t>(bits);
}

}  // namespace

void config_reader_feed(ConfigReader& r, std::span<const uint8_t> bytes) {
  using S = ConfigReader::State;
  size_t i = 0;
  while (i < bytes.size() && r.state != S::stopped) {
    const uint8_t b = bytes[i];
    bool consumed = true;
    switch (r.state) {
      case S::between:
        if (is_blank(b)) break;
        if (b == '+' || b == '-') {
          r.negative = b == '-';
          r.magnitude = 0;
          r.state = S::sign;
        } else if (is_digit(b)) {
          r.negative = false;
          r.magnitude = static_cast<uint16_t>(b - '0');
          r.state = S::digits;
        } else {
          r.state = S::stopped;  // not a number: the reading ends here
        }
        break;
      case S::sign:
        if (is_digit(b)) {
          r.magnitude = static_cast<uint16_t>(b - '0');
          r.state = S::digits;
        } else {
          r.state = S::stopped;  // a sign with no digits after it
        }
        break;
      case S::digits:
        if (is_digit(b)) {
          r.magnitude = static_cast<uint16_t>(r.magnitude * 10u + (b - '0'));
        } else {
          // The number ends before this byte, which starts the next read.
          take_number(r);
          r.state = S::between;
          consumed = false;
        }
        break;
      case S::stopped: break;
    }
    if (consumed) ++i;
  }
}

void config_reader_finish(ConfigReader& r) {
  if (r.state == ConfigReader::State::digits) take_number(r);
  r.state = ConfigReader::State::stopped;
}

int16_t config_read_delay(std::span<const uint8_t> bytes, int16_t start_value) {
  ConfigReader r;
  r.delay_count = start_value;
  config_reader_feed(r, bytes);
  config_reader_finish(r);
  return r.delay_count;
}

std::optional<int16_t> config_file_load(int16_t start_value) {
  // Anything but a regular file of that name (a FIFO, a directory) counts as missing.
  HostFile file = HostFile::open_read(CONFIG_FILE_NAME, FileKinds::regular_only);
  if (!file.is_open()) return std::nullopt;

  ConfigReader r;
  r.delay_count = start_value;
  std::array<uint8_t, 4096> buffer{};
  while (r.state != ConfigReader::State::stopped) {
    const ssize_t n = file.read_some(buffer);
    if (n <= 0) break;  // end of file, or a read error, which ends the reading as well
    config_reader_feed(r, std::span(buffer.data(), static_cast<size_t>(n)));
  }
  config_reader_finish(r);
  return r.delay_count;
}

size_t config_format_delay(int16_t value, char (&out)[8]) {
  const int n = std::snprintf(out, sizeof out, "%d", static_cast<int>(value));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool config_file_save(int16_t value) {
  char text[8];
  const size_t length = config_format_delay(value, text);
  return save_file(CONFIG_FILE_NAME, std::span<const char>(text, length));
}
