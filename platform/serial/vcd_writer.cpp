// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/vcd_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file/host_file.h"

namespace {

// Turns level changes into VCD text and hands it to an OutputWriter. vcd_create writes the header
// itself and then starts the writer, vcd_write_change queues one change, and vcd_finish queues the
// end time and closes. They share rec.last_us, the newest time in the file, which starts at the
// header's #0 and lets a time line be left out when time has not moved on.
std::string vcd_header(bool ptt_wire) {
  std::vector<VcdWireName> wires(VCD_WIRES.begin(), VCD_WIRES.end());
  if (ptt_wire) wires.push_back(VCD_PTT_WIRE);
  std::string h = "$timescale 1us $end\n$scope module wavequiver $end\n";
  for (const VcdWireName& w : wires) h += std::string("$var wire 1 ") + w.id + " " + w.name + " $end\n";
  h += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (const VcdWireName& w : wires) h += std::string("0") + w.id + "\n";
  h += "$end\n";
  return h;
}

// Decimal digits of v (not negative) at buf; gives the length. No locale, no
// allocation: usable from a signal handler.
size_t format_decimal(char* buf, int64_t v) {
  // An int64_t has at most 19 decimal digits. They come out lowest first and are reversed into
  // buf, and the do loop gives 0 its one digit.
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (size_t i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  return n;
}

std::span<const uint8_t> bytes_of(const char* buf, size_t n) { return {reinterpret_cast<const uint8_t*>(buf), n}; }

}  // namespace

size_t vcd_format_time(char* buf, int64_t us, int64_t last_us) {
  if (us <= last_us) return 0;
  size_t n = 0;
  buf[n++] = '#';
  n += format_decimal(buf + n, us);
  buf[n++] = '\n';
  return n;
}

size_t vcd_format_change(char* buf, int64_t us, int64_t last_us, char id, bool level) {
  size_t n = vcd_format_time(buf, us, last_us);
  buf[n++] = level ? '1' : '0';
  buf[n++] = id;
  buf[n++] = '\n';
  return n;
}

std::optional<std::string> vcd_create(VcdRecorder& rec, const std::string& path, bool wait_when_full, bool ptt_wire) {
  int fd = -1;
  if (auto e = create_file(path, fd)) return e;
  const std::string header = vcd_header(ptt_wire);
  // Until the OutputWriter below takes the descriptor, a failure has to close it here.
  if (auto e = write_start(fd, header)) {
    ::close(fd);
    return e;
  }
  OutputWriterOptions o;
  o.setting = "WAVEQUIVER_RECORD";
  o.path = path;
  o.holds = "the changes";
  // About a minute and a half of keying and receiving at 25 wpm.
  o.queue_bytes = 256 * 1024;
  o.wait_when_full = wait_when_full;
  rec.out = std::make_unique<OutputWriter>(fd, header.size(), std::move(o));
  rec.last_us = 0;
  return std::nullopt;
}

void vcd_write_change(VcdRecorder& rec, int64_t at_ns, char id, bool level) {
  if (!rec.out) return;
  // A change that comes in late is moved up to the last time, so times never run backwards. With
  // last_us at 1500, 1499000 ns becomes 1500 and writes no time line, while 1502999 ns becomes
  // 1502 and writes #1502 first.
  const int64_t us = std::max(rec.last_us, at_ns / 1000);
  char buf[32];
  const size_t n = vcd_format_change(buf, us, rec.last_us, id, level);
  rec.last_us = us;
  rec.out->push(at_ns, bytes_of(buf, n));
}

void vcd_finish(VcdRecorder& rec, int64_t at_ns) {
  if (!rec.out) return;
  const int64_t us = at_ns / 1000;
  char buf[32];
  const size_t n = vcd_format_time(buf, us, rec.last_us);
  if (n > 0) {
    rec.out->push(at_ns, bytes_of(buf, n));
    rec.last_us = us;
  }
  rec.out->close();
  rec.out.reset();
}
