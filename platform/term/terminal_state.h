// SPDX-License-Identifier: GPL-3.0-or-later
// The host terminal's session: its steps, in the order they are taken
// (terminal.cpp), shared with the presenter (presenter.cpp).
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/keyboard/keyboard.h"
#include "platform/process/wake_pipe.h"
#include "platform/term/capabilities.h"
#include "platform/term/input_decoder.h"
#include "platform/term/input_reader.h"
#include "platform/term/screen_writer.h"
#include "platform/term/terminal_size.h"
#include "platform/term/terminal_steps.h"
#include "platform/term/writer.h"

class Clock;
struct Terminal;
struct VideoHardware;

// What a terminal is attached to: keys go into keyboard, the screen shown is
// video's, and it presents through present and the clock's idle hook.
struct TerminalHost {
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  const VideoHardware* video = nullptr;
  std::function<void()>* present = nullptr;
};

// Keys from the terminal: what its input thread has read goes into the
// keyboard queue at every fill.
struct TerminalKeys : KeySource {
  explicit TerminalKeys(Terminal& t) : term(&t) {}
  Terminal* term;
  void fill(bool wait) override;
  void set_break_handling(bool on) override;
};

// Leaves the last frame on the terminal. Taken last but for the hooks below,
// which cannot fail, so the last frame is drawn only on a terminal taken whole.
class FinalScreen {
 public:
  explicit FinalScreen(Terminal& t) : t_(t) {}
  // The last frame, waited for until the way out's deadline
  // (exit_write_deadline_ns) at most; then the colours, character set and
  // cursor put back, and the cursor below the frame.
  ~FinalScreen();
  FinalScreen(const FinalScreen&) = delete;
  FinalScreen& operator=(const FinalScreen&) = delete;

 private:
  Terminal& t_;
};

// The screen presented through the host's present hook and the clock's idle
// hook; keys through the keyboard's source.
class HostHooks {
 public:
  explicit HostHooks(Terminal& t);
  ~HostHooks();
  HostHooks(const HostHooks&) = delete;
  HostHooks& operator=(const HostHooks&) = delete;

 private:
  Terminal& t_;
};

// The terminal session. Its steps are its members: each takes its part of the
// terminal in its constructor and gives it back in its destructor, so they
// are taken in the order below and given back in the reverse, and a step that
// fails gives back what the steps before it took.
struct Terminal {
  // Takes the terminal for host, drawn with caps. Throws TerminalSetupError
  // (or a standard exception, for a pipe or thread the host would not give).
  Terminal(const TerminalHost& host, const TermCaps& caps);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  TerminalHost host;
  int in_fd = 0;
  int out_fd = 1;
  StderrAside stderr_aside;
  TerminalModes modes{in_fd};
  WakePipe wake;                            // SIGWINCH, a break or a hang-up wake a blocked key wait
  TerminalSize size{out_fd};                // the one place the terminal's size is held
  std::atomic<bool> lost{false};            // the terminal hung up or failed
  int64_t last_present_ns = INT64_MIN / 2;  // host steady time of the last page handed over
  WriterState writer;                       // the writer's settings; the screen writer starts from a copy
  ScreenWriter screen;                      // the output, on a thread of its own
  // The signals: SIGWINCH, then the fatal ones, then the break, hang-up and
  // job control over them, all before the settings change, so that no signal
  // finds the program's settings on the terminal without a way to give them back.
  ResizeSignal resize_signal{size, wake.write_fd(), screen.wake_fd()};
  FatalSignals fatal_signals;
  InterruptWake key_wake{wake.write_fd()};
  InterruptWake screen_wake{screen.wake_fd()};
  InterruptSignals interrupts;
  RawMode raw;
  JobControl job_control{in_fd, modes, size};
  InputReader input{in_fd, wake.write_fd()};  // the input, drained by a thread of its own
  FinalScreen final_screen{*this};
  InputDecoder decoder;
  TerminalKeys keys{*this};
  bool refusing = false;  // the type-ahead queue filled: input is refused until it has room again
  HostHooks host_hooks{*this};
};
