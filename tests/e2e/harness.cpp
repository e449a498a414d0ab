// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/term/cp437.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Runs a program on a pseudo-terminal so that a test can type at it, wait on it and read its
// screen. The constructor prepares the environment, arguments and libvterm emulator, then forks;
// after that the child's bytes pass from the pty master through pump_once to feed, which keeps
// them raw and parses them into the screen. libvterm calls back into the session with property
// changes, bells and query answers. There is no background reader, so the screen moves only while
// a call is pumping. eof_ and status_ track the end of output and the collected exit separately.
int ms_left(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// ANSI colour index back to the PC's order: red and blue swap places.
int pc_colour(const VTermColor& c, int default_colour) {
  // libvterm carries "default" as a flag beside the indexed or RGB type, so it is tested first;
  // otherwise a default colour would come out as whatever value lies under the flag.
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return default_colour;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  const int i = c.indexed.idx;
  if (i > 15) return -1;
  const int low = i & 7;
  // Bits 0 and 2 trade places, and bit 3 (bright) is put back below: ANSI 1 becomes 4, 3 becomes
  // 6, 9 becomes 12, while 2 and 5 stay as they are.
  const int swapped = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
  return (i & 8) | swapped;
}

// val is a union, so only the member that matches the property's type is read; the other argument
// goes on as 0 or false.
int cb_settermprop(VTermProp prop, VTermValue* val, void* user) {
  const VTermValueType t = vterm_get_prop_type(prop);
  static_cast<TermSession*>(user)->on_prop(prop, t == VTERM_VALUETYPE_INT ? val->number : 0,
                                           t == VTERM_VALUETYPE_BOOL ? val->boolean != 0 : false);
  return 1;
}

int cb_bell(void* user) {
  static_cast<TermSession*>(user)->on_bell();
  return 1;
}

void cb_output(const char* s, size_t len, void* user) { static_cast<TermSession*>(user)->on_output(s, len); }

// Entries go by position, so settermprop and bell must stay fourth and fifth; libvterm skips the
// null ones. It keeps a pointer to this table, which therefore has to outlive every session.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, cb_settermprop, cb_bell, nullptr, nullptr, nullptr,
};

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The string must be writable, since mkdtemp replaces the X's
  // in place.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/wq-e2e-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  return templ;
}

constexpr const char* kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

bool is_sanitizer_variable(const std::string& name) {
  for (const char* v : kSanitizerVariables)
    if (name == v) return true;
  return false;
}

// Options joined as the sanitizers read them: later ones win.
void add_options(std::string& to, const std::string& more) {
  if (more.empty()) return;
  if (!to.empty()) to += ':';
  to += more;
}

}  // namespace

// Inherited sanitizer options are put among the defaults first, so that env's entries find them
// there and are appended instead of replacing them. With ASAN_OPTIONS inherited as a=1 and given
// in env as a=2, the result is ASAN_OPTIONS=a=1:a=2:exitcode=66, followed by sanitizer_last.
std::vector<std::string> program_environment(std::vector<std::pair<std::string, std::string>> defaults,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const std::string& sanitizer_last) {
  for (const char* name : kSanitizerVariables) {
    const char* inherited = std::getenv(name);
    // Added even when unset: the last loop needs an entry for each of these names to hang the exit
    // status on.
    defaults.emplace_back(name, inherited ? inherited : "");
  }
  for (const auto& [name, value] : env) {
    bool replaced = false;
    for (auto& e : defaults) {
      if (e.first != name) continue;
      if (is_sanitizer_variable(name)) {
        add_options(e.second, value);
      } else {
        e.second = value;
      }
      replaced = true;
    }
    if (!replaced) defaults.emplace_back(name, value);
  }
  std::vector<std::string> out;
  for (auto& [name, value] : defaults) {
    if (is_sanitizer_variable(name)) {
      // Comes after env's options, so a test cannot override the exit status that the destructor
      // looks for.
      add_options(value, "exitcode=" + std::to_string(kSanitizerExitStatus));
      add_options(value, sanitizer_last);
    }
    out.push_back(name + "=" + value);
  }
  return out;
}

TermSession::TermSession(Options o) : opts_(std::move(o)), rows_(opts_.rows), cols_(opts_.cols) {
  if (opts_.cwd.empty()) {
    cwd_ = make_temp_dir();
    own_cwd_ = true;
  } else {
    cwd_ = opts_.cwd;
  }

  // Everything the child needs is built before fork: after it, only exec.
  report_dir_ = make_temp_dir();
  std::vector<std::string> env_strings = program_environment(
      {
          {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"HOME", std::getenv("HOME") ? std::getenv("HOME") : cwd_},
          {"TERM", "xterm-256color"},
          {"LANG", "C.UTF-8"},
          // The tester's own saved settings never reach a test: the run's folder holds none.
          {"XDG_CONFIG_HOME", cwd_},
      },
      opts_.env, "log_path=" + report_dir_ + "/report");
  std::vector<char*> envp;
  // These are pointers into the strings' own buffers, so env_strings, and arg_strings below, must
  // not change or go away before execve. Both pointer arrays end in a null, as execve requires.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {opts_.binary};
  arg_strings.insert(arg_strings.end(), opts_.args.begin(), opts_.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, opts_.utf8 ? 1 : 0);
  // libvterm holds this as a raw pointer, one reason the session can be neither copied nor moved.
  vterm_output_set_callback(vt_, cb_output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // The callbacks are already set, so properties reported during the reset reach on_prop.
  vterm_screen_reset(screen_, 1);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // The size goes in with the fork, so the program sees the right window from its first query.
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // The child leaves through _exit so that it does not run the test process's exit handlers or
    // flush its copied stdio buffers. A failed chdir shows up as status 126, a failed exec as 127.
    if (chdir(cwd_.c_str()) != 0) _exit(126);
    if (opts_.in_child) opts_.in_child();
    // execve does not search PATH, so opts_.binary has to be a path to the file.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The read loops in pump_once end on EAGAIN, and type() relies on it to notice a full pty; with
  // a blocking master both could hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Keeps programs that the test process starts later from inheriting the master and holding this
  // terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
#ifdef SYS_pidfd_open
  // If the call fails this stays -1, and pump_once falls back to short polls.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
}

// The child is killed and collected before the reports are read, and their folder is removed only
// after that. Exit status 66 fails the test even when no report was written. The failure is raised
// here, so a session should end while its test is still running.
TermSession::~TermSession() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
  if (own_cwd_) {
    std::error_code ec;
    std::filesystem::remove_all(cwd_, ec);
  }
  const std::string reports = sanitizer_reports();
  if (!reports.empty() || status_ == kSanitizerExitStatus) {
    ADD_FAILURE() << "sanitizer error in " << opts_.binary << " (exit status "
                  << (status_ ? std::to_string(*status_) : std::string("none")) << "):\n"
                  << reports;
  }
  std::error_code ec;
  std::filesystem::remove_all(report_dir_, ec);
}

// Joins every file in the folder, in whatever order the directory lists them. A folder that cannot
// be opened gives an empty string.
std::string TermSession::sanitizer_reports() const {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(report_dir_, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

void TermSession::on_prop(int prop, int int_value, bool bool_value) {
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: cursor_visible_ = bool_value; break;
    case VTERM_PROP_CURSORSHAPE: cursor_shape_ = int_value; break;
    case VTERM_PROP_ALTSCREEN:
      // Stays set after the program leaves the alternate screen, since used_alt_screen asks
      // whether it was ever entered.
      if (bool_value) alt_screen_seen_ = true;
      break;
    default: break;
  }
}

// Runs inside vterm_input_write, called from feed, so it must not pump: that would re-enter the
// emulator in the middle of its parse.
void TermSession::on_output(const char* bytes, size_t len) {
  // The emulator's answers to queries (cursor position reports and so on).
  if (master_ >= 0 && !eof_) {
    while (len > 0) {
      const ssize_t n = write(master_, bytes, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }
}

void TermSession::feed(const char* bytes, size_t len) {
  raw_.append(bytes, len);
  vterm_input_write(vt_, bytes, len);
}

void TermSession::reap(bool block) {
  // Once a child is collected its pid may be reused, so waitpid must not be called for it again.
  if (status_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  // An exit with 3 gives 3; a death by SIGKILL (9) gives 137. When WNOHANG finds the child still
  // running, r is 0 and status_ stays empty.
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool TermSession::pump_once(int timeout_ms) {
  if (eof_) return false;
  // The pidfd comes second so that nfds can leave it out: after the exit it stays readable and
  // would end every poll at once.
  pollfd fds[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
  // Without a pidfd, wake every few milliseconds to notice the exit.
  const int nfds = (pidfd_ >= 0 && !status_) ? 2 : 1;
  if (pidfd_ < 0 && timeout_ms > 20) timeout_ms = 20;
  const int r = poll(fds, static_cast<nfds_t>(nfds), timeout_ms);
  // A timeout or an interrupted poll still goes on to the non-blocking read and the reap, which is
  // what makes a zero timeout useful.
  if (r < 0 && errno != EINTR) return false;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    eof_ = true;  // EIO: the child and everything it started closed the pty
    break;
  }
  // The child can write and exit between the last read above and this call; the second read loop
  // picks up that output.
  reap(false);
  if (status_ && !eof_) {
    // The child is gone and whatever it wrote is already in the pty buffer:
    // drain it, then nothing more can change the screen (even if something it
    // started still holds the pty open).
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) feed(buf, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    eof_ = true;
  }
  return !eof_;
}

void TermSession::pump() { pump_once(0); }

// Returns once everything is written, or early when the pty has closed or the write fails. No
// error is reported, so a test learns of it from its next wait. The screen may change during the
// call, because a full pty makes it pump.
void TermSession::type(std::string_view bytes) {
  while (!bytes.empty() && !eof_) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The child is not reading: keep its output flowing so it cannot block on us.
      pump_once(10);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
}

bool TermSession::wait_for(std::function<bool(const TermSession&)> pred, int timeout_ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  // Takes in output already waiting, so pred first sees the current screen and not the one left by
  // the last pump.
  pump_once(0);
  for (;;) {
    if (pred(*this)) return true;
    const int left = ms_left(deadline);
    // After eof_ the screen cannot change, so pred's answer is final and the rest of the timeout
    // is not waited out.
    if (left == 0 || eof_) return pred(*this);
    pump_once(left);
  }
}

// A row off the screen reads as empty, so waiting for text there lasts until the timeout or the
// end of output.
bool TermSession::wait_text(int row, std::string_view text, int timeout_ms) {
  const std::string wanted(text);
  return wait_for([row, wanted](const TermSession& s) { return s.row_text(row).find(wanted) != std::string::npos; },
                  timeout_ms);
}

// Rows are joined with newlines, so text that wraps from one row to the next does not match unless
// the newline is part of it.
bool TermSession::wait_screen_text(std::string_view text, int timeout_ms) {
  const std::string wanted(text);
  return wait_for([wanted](const TermSession& s) { return s.screen_text().find(wanted) != std::string::npos; },
                  timeout_ms);
}

std::optional<int> TermSession::wait_exit(int timeout_ms) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    reap(false);
    // Needs both: with the status alone, the program's last output might not be on the screen yet
    // when the caller looks at it.
    if (status_ && eof_) return status_;
    const int left = ms_left(deadline);
    if (left == 0) break;
    if (!pump_once(left) && !status_) {
      // The pty closed but the child has not been reaped yet: it is about to be.
      if (pidfd_ >= 0) {
        // With eof_ set, pump_once returns immediately, so sleeping on the pidfd keeps this loop
        // from spinning until the child exits.
        pollfd p = {pidfd_, POLLIN, 0};
        poll(&p, 1, ms_left(deadline));
      } else {
        reap(true);
      }
    }
  }
  // At the deadline an exit counts even if the end of output has not been reached.
  reap(false);
  return status_;
}

// The result is UTF-8, so a byte offset in it is not a column: box-drawing characters take three
// bytes for one cell, and a wide glyph appears once for its two cells.
std::string TermSession::row_text(int row) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    if (c.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    // A cell holds a base character and any combining ones, ended by a zero or by the end of the
    // array.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out, c.chars[i]);
  }
  return out;
}

std::string TermSession::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += row_text(r) + "\n";
  return out;
}

TermCell TermSession::cell(int row, int col) const {
  TermCell t;
  VTermScreenCell c{};
  // A position off the screen gives a default TermCell: empty glyph, 7 on 0.
  if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) return t;
  // Unlike row_text, which skips it, the right half of a wide glyph reads as a space here, since
  // each column must have an answer.
  if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) {
    t.glyph = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(t.glyph, c.chars[i]);
  }
  t.fg = pc_colour(c.fg, 7);
  t.bg = pc_colour(c.bg, 0);
  // Swapped after the mapping, so default colours in reverse video come out as 0 on 7.
  if (c.attrs.reverse) std::swap(t.fg, t.bg);
  t.blink = c.attrs.blink != 0;
  t.bold = c.attrs.bold != 0;
  t.reverse = c.attrs.reverse != 0;
  return t;
}

// Asked of libvterm on each call, so there is no cached position to keep in step with feed.
int TermSession::cursor_row() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.row;
}

int TermSession::cursor_col() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p.col;
}

// rows_ and cols_ must change together with the emulator, because the row and screen readers loop
// by them. Nothing is pumped here, so output still waiting in the pty is parsed at the new size.
void TermSession::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel signals the foreground group
}

void TermSession::send_signal(int sig) {
  // After the child is collected its pid could belong to another process, so the signal is
  // dropped.
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

std::string TermSession::screen_dump() const {
  std::string out = "screen " + std::to_string(rows_) + "x" + std::to_string(cols_) + ", cursor " +
                    std::to_string(cursor_row()) + "," + std::to_string(cursor_col()) +
                    (cursor_visible_ ? " visible" : " hidden") + " shape " + std::to_string(cursor_shape_) +
                    (status_ ? ", exited " + std::to_string(*status_) : "") + "\n";
  for (int r = 0; r < rows_; ++r) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", r);
    // The bars on both sides make trailing blanks visible in a failure message.
    out += num + row_text(r) + "|\n";
  }
  return out;
}

char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The process name stands in parentheses and may itself contain spaces or ')', so the last one
  // is sought. In "12 (a) b) T 1" it is at index 8, and the state letter T is at 10.
  const size_t close = line.rfind(')');
  // An unreadable file leaves line empty and gives '?'. npos is tested first because npos + 2
  // would wrap round to 1.
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}
