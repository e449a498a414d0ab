#include "app/config_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// How many symbolic links in a row are followed, as the kernel limits it.
constexpr int kMaxLinks = 40;

// The file that opening `name` for writing would write: name itself, or the
// end of its chain of symbolic links (each relative one read from its own
// directory), which need not exist yet. nullopt when the chain loops, is too
// long or cannot be read: opening it would fail as well.
std::optional<std::filesystem::path> resolve_links(std::filesystem::path name) {
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;  // nothing there yet: the file to create
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return name;
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(name, ec);
    if (ec || next.empty()) return std::nullopt;
    name = name.parent_path() / next;  // an absolute link replaces the whole path
  }
  return std::nullopt;
}

// A temporary file beside the target, removed again unless it was renamed.
struct TempFile {
  Fd fd{-1};
  std::string path;  // empty once it has been renamed into place
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Creates prefix + six letters, exclusively, with the given mode less the
// umask (so a new file gets what opening it would have given it).
// On failure fd stays -1 and nothing is left behind.
void create_temp(TempFile& temp, const std::string& prefix, mode_t mode) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  const auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A cheap mix of the time, the process and a counter; O_EXCL settles clashes.
    uint64_t x = (seed ^ (static_cast<uint64_t>(::getpid()) << 32)) + 0x9E3779B97F4A7C15ull * ++counter;
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ull;
      name += kLetters[x % (sizeof kLetters - 1)];
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd >= 0) {
      temp.fd.fd = fd;
      temp.path = std::move(name);
      return;
    }
    if (errno != EEXIST) return;
  }
}

// Gives the new file the old one's owner, group and permission bits, as
// writing into the old file would have kept them. The owner first: changing
// it clears the set-id bits, which the mode then puts back.
bool take_owner_and_mode(int fd, const struct stat& old_st) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if ((st.st_uid != old_st.st_uid || st.st_gid != old_st.st_gid) &&
      ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, old_st.st_mode & 07777) == 0;
}

// Whether a file may reach `length` bytes under the process's file-size limit.
bool within_size_limit(size_t length) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return length <= limit.rlim_cur;
}

// What opening the file for writing leaves (the new text and nothing else),
// but never emptied before the new bytes are in: a failed write keeps the old
// value. The room is made first: a file shorter than the new text is
// lengthened with NUL bytes, which end the reading where the old text ends, so
// it still reads as before. Then the text goes over the start of the file and
// the file is cut to its length. A file-size limit or a full disk fails before
// the old text has changed.
bool write_in_place(Fd& file, const char* text, size_t length) {
  struct stat st {};
  bool written = ::fstat(file.fd, &st) == 0 && within_size_limit(length);
  const auto old_size = static_cast<size_t>(st.st_size);
  if (written && length > old_size) {
    const char nul = 0;
    written = ::pwrite(file.fd, &nul, 1, static_cast<off_t>(length - 1)) == 1;
  }
  if (written && ::lseek(file.fd, 0, SEEK_SET) != 0) written = false;
  written = written && write_all(file.fd, text, length) && ::ftruncate(file.fd, static_cast<off_t>(length)) == 0 &&
            ::fsync(file.fd) == 0;
  return file.close_now() && written;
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

  const auto target = resolve_links(CONFIG_FILE_NAME);
  if (!target) return false;

  // Open it for writing, without emptying it, to learn what opening it would
  // find. O_NONBLOCK: a FIFO with no reader fails at once instead of hanging.
  Fd old(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  const bool exists = old.fd >= 0;
  if (!exists && errno != ENOENT) return false;  // there, but not to be written: left as it is
  struct stat old_st {};
  if (exists && (::fstat(old.fd, &old_st) != 0 || !S_ISREG(old_st.st_mode))) return false;

  // A file under several names is written in place, so that every name sees
  // the new value as it would after opening it; so is one whose replacement
  // cannot be made, or cannot take the old file's place.
  if (!exists || old_st.st_nlink == 1) {
    const std::filesystem::path dir = target->has_parent_path() ? target->parent_path() : ".";
    const std::string temp_name = (dir / (target->filename().string() + ".")).string();
    TempFile temp;
    create_temp(temp, temp_name, exists ? 0600 : 0666);
    if (temp.fd.fd >= 0 && (!exists || take_owner_and_mode(temp.fd.fd, old_st))) {
      const bool written = write_all(temp.fd.fd, text, length) && ::fsync(temp.fd.fd) == 0;
      if (!temp.fd.close_now() || !written) return false;  // disk full or the like: the old file stands
      if (::rename(temp.path.c_str(), target->c_str()) == 0) {
        temp.path.clear();
        // Make the rename itself durable; the new file is in place either way.
        Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (d.fd >= 0) ::fsync(d.fd);
        return true;
      }
    }
  }

  if (!exists) {
    old.fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (old.fd < 0) return false;
  }
  return write_in_place(old, text, length);
}
