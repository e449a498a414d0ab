// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end harness: runs a real binary in a pseudo-terminal and reads the
// screen back through libvterm (cells, PC colours, blink, cursor position and
// shape), typing at it as an operator would. Waits are on predicates with a
// timeout; output is pumped into the emulator while waiting.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef WQ_BINARY
#define WQ_BINARY ""
#endif

// The exit status the sanitizers are told to use for an error, apart from
// every status of the program's own.
inline constexpr int kSanitizerExitStatus = 66;

// The environment a test starts the program in (NAME=VALUE): defaults, then
// env, whose entries replace a default of the same name or are added. The
// sanitizer options (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) are the
// exception: they start from the ones the tests run with (CI's), env's are
// added after them, then the exit status kSanitizerExitStatus and
// sanitizer_last (options of the way the program is started). Every way the
// tests start the program goes through here.
std::vector<std::string> program_environment(std::vector<std::pair<std::string, std::string>> defaults,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             const std::string& sanitizer_last = "");

struct VTerm;
struct VTermScreen;

struct TermCell {
  std::string glyph;  // UTF-8 of the cell (a space for an empty cell)
  int fg = 7;         // PC colour numbers 0-15, mapped back from the SGR colours
  int bg = 0;         // (default colours count as 7 on 0; an RGB colour as -1)
  bool blink = false;
  bool bold = false;
  bool reverse = false;  // shown in reverse video (fg and bg above are already swapped)
};

// The state letter /proc gives for pid ('T': stopped), '?' when it cannot be read.
char process_state(pid_t pid);

class TermSession {
 public:
  struct Options {
    // Added to a clean environment of PATH, HOME, TERM=xterm-256color,
    // LANG=C.UTF-8 and XDG_CONFIG_HOME=the run's folder, so no saved settings
    // (an entry here with the same name replaces the default).
    // The sanitizer options are the exception: ASAN_OPTIONS, UBSAN_OPTIONS and
    // LSAN_OPTIONS start from the ones the tests run with (CI's), an entry
    // here is added after them, and the harness adds its own last: the exit
    // status kSanitizerExitStatus and a log file per process, so that an
    // address checker's report is seen even while the program sends its
    // stderr elsewhere. A session whose program made a report, or ended with
    // that status, fails the test.
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;  // default: a fresh temp dir, removed at the end
    int rows = 25, cols = 80;
    std::string binary = WQ_BINARY;
    std::vector<std::string> args;  // argv[1...]; the program itself takes none
    bool utf8 = true;               // the emulator decodes UTF-8 (else every byte is a character of its own)
    // Runs in the child after it has changed to cwd, just before exec: resource
    // limits, dropping root. Only async-signal-safe calls belong here.
    std::function<void()> in_child;
  };

  explicit TermSession(Options o);
  ~TermSession();
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // Writes bytes to the terminal, as typed keys.
  void type(std::string_view bytes);

  // Pumps output until pred holds (true) or timeout_ms passes (false). pred is
  // checked before any waiting and after every chunk of output.
  bool wait_for(std::function<bool(const TermSession&)> pred, int timeout_ms = 10000);
  // Row's text (UTF-8) contains text.
  bool wait_text(int row, std::string_view text, int timeout_ms = 10000);
  // Some row contains text.
  bool wait_screen_text(std::string_view text, int timeout_ms = 10000);
  // Reads whatever output is there now without waiting.
  void pump();

  std::string row_text(int row) const;  // UTF-8, full width, blanks as spaces
  std::string screen_text() const;      // all rows, each ending in '\n'
  TermCell cell(int row, int col) const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  int bells() const { return bells_; }                // BEL characters seen
  bool used_alt_screen() const { return alt_screen_seen_; }
  const std::string& raw_output() const { return raw_; }  // every byte the program wrote

  // Exit status (128 + signal number for a signal), or nullopt on timeout.
  std::optional<int> wait_exit(int timeout_ms = 10000);
  bool exited() const { return status_.has_value(); }

  void resize(int rows, int cols);
  void send_signal(int sig);

  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }  // tcgetattr on it gives the program's terminal settings
  const std::string& cwd() const { return cwd_; }
  std::string screen_dump() const;  // all rows and the cursor, for failure messages
  // Every sanitizer report the program has written so far ("" for none).
  std::string sanitizer_reports() const;

  // libvterm callbacks (public so the C callbacks can reach them).
  void on_prop(int prop, int int_value, bool bool_value);
  void on_bell() { ++bells_; }
  void on_output(const char* bytes, size_t len);

 private:
  // One poll on the master (and the child) for up to timeout_ms; false once
  // nothing more can arrive.
  bool pump_once(int timeout_ms);
  void feed(const char* bytes, size_t len);
  void reap(bool block);

  Options opts_;
  std::string cwd_;
  bool own_cwd_ = false;
  std::string report_dir_;  // where the sanitizers write their reports
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  std::optional<int> status_;
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  int cursor_shape_ = 1;
  bool alt_screen_seen_ = false;
  int bells_ = 0;
  std::string raw_;
};
