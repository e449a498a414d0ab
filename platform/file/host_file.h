// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the host, read and written one safe way: the configuration file,
// the message files, the receive-line text files and the recordings.
//
// Opening never hangs on a FIFO nobody writes, never takes a terminal as the
// controlling one, and never leaks the descriptor into a child. What a name
// that is not a regular file gets is the caller's policy (FileKinds).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

enum class FileKinds {
  regular_only,       // anything else (directory, device, FIFO) counts as not opened
  any_but_directory,  // a directory is refused; FIFOs and devices are read, blocking as usual
};

// A descriptor of one's own, closed when its holder ends.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  // The descriptor, no longer closed here.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A host file open for reading, closed on every way out.
class HostFile {
 public:
  HostFile() = default;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  // Opens path for reading, as kinds allows. On failure gives the reason
  // ("cannot open it: ...", "is a directory", "is not a regular file").
  static HostFile open_read(const std::string& path, FileKinds kinds, std::string* why = nullptr);

  bool is_open() const { return fd_ >= 0; }
  // The file's size in bytes, if it has one (a regular file).
  std::optional<uint64_t> size_bytes() const;
  // Up to out.size() bytes; 0 at the end of the file, -1 on a read error
  // (errno set). Interrupted reads are retried.
  ssize_t read_some(std::span<uint8_t> out);
  // The same from offset, leaving the file's position alone.
  ssize_t read_at(uint64_t offset, std::span<uint8_t> out);

  // Standard input copied whole into an unnamed file in memory, for a reader
  // that must seek (a pipe cannot), or a closed file with the reason ("cannot
  // read standard input: ..."). The copy takes as much memory as the input.
  static HostFile copy_of_standard_input(std::string* why = nullptr);
  // A name open_read opens this same file by, as long as it stays open.
  std::string path_while_open() const;

 private:
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A host file read one byte at a time, through a buffer.
class ByteReader {
 public:
  explicit ByteReader(HostFile& file) : file_(file) {}
  // The next byte, or -1 at the end of the file; a read error counts as the end.
  int next_byte();

 private:
  HostFile& file_;
  uint8_t buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Reads the whole file at path, at most max_bytes of it, into out. Gives the
// reason on failure ("cannot open it: ...", "is a directory", "cannot read
// it: ...", "is larger than N MiB"); out is then empty.
std::optional<std::string> read_file(const std::string& path, size_t max_bytes, FileKinds kinds, std::string& out);

// Writes every byte of data to fd, going on after interrupted and partial
// writes. Where fd would block (a terminal slow to read), wait_writable() is
// called: true goes on writing, false gives up (errno EAGAIN). False on an
// error (errno set; ENOSPC for a write that takes nothing). Async-signal-safe
// as long as wait_writable is: the emergency path writes its last lines with it.
template <typename WaitWritable>
bool write_all(int fd, const void* data, size_t size, WaitWritable&& wait_writable) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (wait_writable()) continue;
      errno = EAGAIN;
      return false;
    }
    if (n == 0) errno = ENOSPC;  // nothing taken: no room
    return false;
  }
  return true;
}

// The same for a descriptor that is never waited on: one that would block fails.
inline bool write_all(int fd, const void* data, size_t size) {
  return write_all(fd, data, size, [] { return false; });
}

// Saves data as the file at path, as opening it for writing and writing data
// would leave it (symbolic links followed, a read-only file or anything but a
// regular file left alone, owner, group and mode kept), but crash-safe: the
// new contents go to a new file beside it that is renamed over it, so the file
// holds the old contents or the new, never part of either. A file under
// several names, or one whose replacement cannot be made or cannot take its
// place, is rewritten in place instead, never emptied before the new bytes are
// in. False when the file could not be written; the old contents then stand.
bool save_file(const std::string& path, std::span<const char> data);

// Creates (or empties) the file at path for writing, mode 0644 less the umask,
// without ever waiting: the descriptor is non-blocking from the start, so a
// FIFO opens at once, and one that nobody reads is refused. Gives the
// descriptor, or the reason ("cannot create it: ...", "is a FIFO with no
// reader; ...").
std::optional<std::string> create_file(const std::string& path, int& fd);
// As create_file, but the file is kept and written at its end (a transcript
// that grows from one session to the next).
std::optional<std::string> append_file(const std::string& path, int& fd);
// The first bytes of a new output (a header), written at once on the
// non-blocking descriptor create_file gave: a file that cannot take them
// without waiting (a FIFO whose reader is not reading, a terminal whose output
// is stopped) is refused, as is one whose write fails. Gives the reason.
std::optional<std::string> write_start(int fd, std::span<const char> data);

// A descriptor of its own on what fd writes to, in non-blocking mode, so that
// writes through it never wait while fd's own open file (shared with the
// shell that started the program) keeps its mode: a terminal opened again by
// its name, a pipe or FIFO opened again through /proc. -1 for anything else
// (a regular file, whose writes wait on no reader) or when it cannot be
// opened again (a FIFO whose reader is gone).
int open_nonblocking_twin(int fd);
