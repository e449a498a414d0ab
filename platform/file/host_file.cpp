// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file/host_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace {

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

std::string with_errno(const char* what, int err) { return std::string(what) + std::strerror(err); }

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
  if ((st.st_uid != old_st.st_uid || st.st_gid != old_st.st_gid) && ::fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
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
bool write_in_place(Fd& file, std::span<const char> data) {
  const size_t length = data.size();
  struct stat st {};
  bool written = ::fstat(file.fd, &st) == 0 && within_size_limit(length);
  const auto old_size = static_cast<size_t>(st.st_size);
  if (written && length > old_size) {
    const char nul = 0;
    written = ::pwrite(file.fd, &nul, 1, static_cast<off_t>(length - 1)) == 1;
  }
  if (written && ::lseek(file.fd, 0, SEEK_SET) != 0) written = false;
  written = written && write_all(file.fd, data.data(), length) &&
            ::ftruncate(file.fd, static_cast<off_t>(length)) == 0 && ::fsync(file.fd) == 0;
  return file.close_now() && written;
}

enum class Replaced { yes, write_failed, not_possible };

// The new contents in a new file beside target, renamed over it.
// not_possible: no new file could be made, take the old one's owner and
// mode, or take its place; nothing is left behind.
Replaced replace_by_rename(const std::filesystem::path& target, std::span<const char> data, const struct stat* old_st) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const std::string temp_name = (dir / (target.filename().string() + ".")).string();
  TempFile temp;
  create_temp(temp, temp_name, old_st ? 0600 : 0666);
  if (temp.fd.fd < 0 || (old_st && !take_owner_and_mode(temp.fd.fd, *old_st))) return Replaced::not_possible;
  const bool written = write_all(temp.fd.fd, data.data(), data.size()) && ::fsync(temp.fd.fd) == 0;
  if (!temp.fd.close_now() || !written) return Replaced::write_failed;  // disk full or the like
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return Replaced::not_possible;
  temp.path.clear();
  // Make the rename itself durable; the new file is in place either way.
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
  return Replaced::yes;
}

}  // namespace

HostFile::HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile HostFile::open_read(const std::string& path, FileKinds kinds, std::string* why) {
  // O_NONBLOCK: a FIFO nobody writes must not hang the open.
  HostFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) {
    if (why) *why = with_errno("cannot open it: ", errno);
    return file;
  }
  struct stat st {};
  const bool known = ::fstat(file.fd_, &st) == 0;
  if (kinds == FileKinds::regular_only && (!known || !S_ISREG(st.st_mode))) {
    if (why) *why = "is not a regular file";
    return HostFile{};
  }
  if (known && S_ISDIR(st.st_mode)) {
    if (why) *why = "is a directory";
    return HostFile{};
  }
  // Reads of what is let through block again, as for any file.
  if (kinds == FileKinds::any_but_directory) ::fcntl(file.fd_, F_SETFL, ::fcntl(file.fd_, F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::optional<uint64_t> HostFile::size_bytes() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

ssize_t HostFile::read_some(std::span<uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t HostFile::read_at(uint64_t offset, std::span<uint8_t> out) {
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

HostFile HostFile::copy_of_standard_input(std::string* why) {
  HostFile copy(::memfd_create("standard input", MFD_CLOEXEC));
  if (!copy.is_open()) {
    if (why) *why = with_errno("cannot hold standard input: ", errno);
    return copy;
  }
  uint8_t buf[64 << 10];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (why) *why = with_errno("cannot read standard input: ", errno);
      return HostFile{};
    }
    if (n == 0) return copy;
    if (!write_all(copy.fd_, buf, static_cast<size_t>(n))) {
      if (why) *why = with_errno("cannot hold standard input: ", errno);
      return HostFile{};
    }
  }
}

std::string HostFile::path_while_open() const { return "/proc/self/fd/" + std::to_string(fd_); }

int ByteReader::next_byte() {
  if (pos_ == len_) {
    const ssize_t got = file_.read_some(buffer_);
    if (got <= 0) return -1;
    len_ = static_cast<size_t>(got);
    pos_ = 0;
  }
  return buffer_[pos_++];
}

std::optional<std::string> read_file(const std::string& path, size_t max_bytes, FileKinds kinds, std::string& out) {
  out.clear();
  std::string why;
  HostFile file = HostFile::open_read(path, kinds, &why);
  if (!file.is_open()) return why;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = file.read_some(buf);
    if (n < 0) {
      out.clear();
      return with_errno("cannot read it: ", errno);
    }
    if (n == 0) return std::nullopt;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      out.clear();
      return "is larger than " + std::to_string(max_bytes >> 20) + " MiB";
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
}

bool save_file(const std::string& path, std::span<const char> data) {
  const auto target = resolve_links(path);
  if (!target) return false;

  // Open it for writing, without emptying it, to learn what opening it would
  // find. O_NONBLOCK: a FIFO with no reader fails at once instead of hanging.
  Fd old(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  const bool exists = old.fd >= 0;
  if (!exists && errno != ENOENT) return false;  // there, but not to be written: left as it is
  struct stat old_st {};
  if (exists && (::fstat(old.fd, &old_st) != 0 || !S_ISREG(old_st.st_mode))) return false;

  // A file under several names is written in place, so that every name sees
  // the new contents as it would after opening it.
  if (!exists || old_st.st_nlink == 1) {
    switch (replace_by_rename(*target, data, exists ? &old_st : nullptr)) {
      case Replaced::yes: return true;
      case Replaced::write_failed: return false;  // the old file stands
      case Replaced::not_possible: break;
    }
  }

  if (!exists) {
    old.fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (old.fd < 0) return false;
  }
  return write_in_place(old, data);
}

namespace {

std::optional<std::string> open_output(const std::string& path, int flags, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags, 0644);
  if (fd >= 0) return std::nullopt;
  if (errno == ENXIO) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return std::string("is a FIFO with no reader; start the program that reads it first");
  }
  return with_errno("cannot create it: ", errno);
}

}  // namespace

std::optional<std::string> create_file(const std::string& path, int& fd) { return open_output(path, O_TRUNC, fd); }

std::optional<std::string> append_file(const std::string& path, int& fd) { return open_output(path, O_APPEND, fd); }

std::optional<std::string> write_start(int fd, std::span<const char> data) {
  if (write_all(fd, data.data(), data.size())) return std::nullopt;
  if (errno == EAGAIN) {
    return std::string(
        "cannot take writes without waiting (a FIFO whose reader is not reading, a terminal whose output is "
        "stopped); give a file, or a reader that reads");
  }
  return with_errno("cannot write it: ", errno);
}

int open_nonblocking_twin(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  std::string path;
  if (::isatty(fd)) {
    char name[PATH_MAX];
    if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
    path = name;
  } else if (S_ISFIFO(st.st_mode)) {
    path = "/proc/self/fd/" + std::to_string(fd);
  } else {
    return -1;
  }
  const int twin = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (twin < 0) return -1;
  struct stat got {};
  const bool same = ::fstat(twin, &got) == 0 &&
                    (S_ISFIFO(st.st_mode) ? got.st_ino == st.st_ino && got.st_dev == st.st_dev : ::isatty(twin) != 0);
  if (same) return twin;
  ::close(twin);
  return -1;
}
