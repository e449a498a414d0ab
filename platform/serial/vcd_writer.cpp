// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/vcd_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file/host_file.h"

namespace {

// Records two signal wires as VCD text. vcd_create opens the file and writes the header,
// vcd_write_change appends one level change per call, and vcd_finish adds an end time and closes
// the descriptor. The calls share the recorder's last_us, which keeps time stamps from running
// backwards, and its bytes, the length to cut back to when a write fails.
constexpr char kHeader[] =
    "$timescale 1us $end\n"
    "$scope module wavequiver $end\n"
    "$var wire 1 ! key $end\n"
    "$var wire 1 \" rx $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n"
    "$dumpvars\n"
    "0!\n"
    "0\"\n"
    "$end\n";

// Decimal digits of v (not negative) at buf; gives the length. No locale, no
// allocation: usable from a signal handler.
size_t format_decimal(char* buf, int64_t v) {
  // The largest int64_t has 19 digits. They come out lowest first, so the loop below reverses
  // them.
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (size_t i = 0; i < n; ++i) buf[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

VcdRecorder::~VcdRecorder() {
  if (fd >= 0) ::close(fd);
}

size_t vcd_format_change(char* buf, int64_t us, int64_t last_us, char id, bool level) {
  size_t n = 0;
  // Changes within one microsecond share a time line: after last_us 5, us 5 gives only "1!", while
  // us 7 puts "#7" before it.
  if (us > last_us) {
    buf[n++] = '#';
    n += format_decimal(buf + n, us);
    buf[n++] = '\n';
  }
  buf[n++] = level ? '1' : '0';
  buf[n++] = id;
  buf[n++] = '\n';
  return n;
}

std::optional<std::string> vcd_create(VcdRecorder& rec, const std::string& path) {
  int fd = -1;
  if (auto e = create_file(path, fd)) return e;
  if (!write_all(fd, kHeader, sizeof kHeader - 1)) {
    // Kept before close, which may change errno.
    const int e = errno;
    ::close(fd);
    return std::string("cannot write it: ") + std::strerror(e);
  }
  // Stored only once the header is out, so a failed create leaves the recorder as it was.
  rec.fd = fd;
  rec.last_us = 0;
  rec.failed = false;
  rec.error = 0;
  rec.bytes = sizeof kHeader - 1;
  return std::nullopt;
}

void vcd_write_change(VcdRecorder& rec, int64_t at_ns, char id, bool level) {
  if (rec.fd < 0 || rec.failed) return;
  const int64_t us = std::max(rec.last_us, at_ns / 1000);
  char buf[32];
  const size_t n = vcd_format_change(buf, us, rec.last_us, id, level);
  rec.last_us = us;
  if (write_all(rec.fd, buf, n)) {
    rec.bytes += n;
    return;
  }
  rec.failed = true;
  rec.error = errno ? errno : EIO;
  rec.failed_at_ns = at_ns;
  // A line half written would spoil the file for a reader: cut it off.
  (void)!::ftruncate(rec.fd, static_cast<off_t>(rec.bytes));
}

void vcd_finish(VcdRecorder& rec, int64_t at_ns) {
  if (rec.fd < 0) return;
  const int64_t us = at_ns / 1000;
  // After a failed write nothing more is appended, not even the end time.
  if (!rec.failed && us > rec.last_us) {
    char buf[32];
    size_t n = 0;
    buf[n++] = '#';
    n += format_decimal(buf + n, us);
    buf[n++] = '\n';
    if (write_all(rec.fd, buf, n)) rec.last_us = us;
  }
  ::close(rec.fd);
  rec.fd = -1;
}
