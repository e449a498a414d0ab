#include "app/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// White space as the C library's "%d" skips it in the C locale.
bool is_blank(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

void take_number(ConfigReader& r) {
  const uint16_t bits = r.negative ? static_cast<uint16_t>(0u - r.magnitude) : r.magnitude;
  r.delay_count = static_cast<int16_t>(bits);
}

// Closes a file descriptor on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, reporting whether the close itself succeeded.
  bool close_now() {
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

mode_t new_file_mode() {
  // The mode fopen would give a new file: 0666 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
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
      case S::stopped:
        break;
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
  // O_NONBLOCK: a FIFO of that name must not hang the start; it is refused below.
  Fd file(::open(CONFIG_FILE_NAME, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  ConfigReader r;
  r.delay_count = start_value;
  std::array<uint8_t, 4096> buffer{};
  while (r.state != ConfigReader::State::stopped) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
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

  char temp_name[] = "wavequiv.cfg.XXXXXX";
  Fd temp(::mkostemp(temp_name, O_CLOEXEC));
  if (temp.fd < 0) return false;
  const bool written = ::fchmod(temp.fd, new_file_mode()) == 0 &&
                       write_all(temp.fd, text, length) && ::fsync(temp.fd) == 0;
  if (!temp.close_now() || !written || ::rename(temp_name, CONFIG_FILE_NAME) != 0) {
    ::unlink(temp_name);
    return false;
  }
  // Make the rename itself durable; the new file is in place either way.
  Fd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
  return true;
}
