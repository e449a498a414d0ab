// SPDX-License-Identifier: GPL-3.0-or-later
// The host terminal's record, shared by the session (terminal.cpp) and the
// presenter (presenter.cpp).
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/keyboard/keyboard.h"
#include "platform/term/input_decoder.h"
#include "platform/term/terminal_size.h"
#include "platform/term/writer.h"

class Clock;
class InputReader;
class ScreenWriter;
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
  Terminal* term = nullptr;
  void fill(bool wait) override;
  void set_break_handling(bool on) override;
};

struct Terminal {
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Shows the last frame, then restores the settings, colours and cursor, and
  // leaves the cursor below the last frame so the final screen stays readable.
  // A terminal that does not read is waited for until the way out's deadline
  // (exit_write_deadline_ns) at most.
  ~Terminal();

  TerminalHost host;
  int in_fd = 0;
  int out_fd = 1;
  termios saved{};
  termios running{};           // the program's settings, with the break (Ctrl-C) on
  termios running_no_break{};  // the same for a key wait without break handling
  bool raw = false;            // saved holds settings to put back
  int saved_stderr = -1;       // fd 2 as it was, while fd 2 goes to /dev/null
  int notes_fd = -1;           // fd 2's own non-blocking twin, for the notes after a signal
  int wake_read = -1;          // self-pipe: SIGWINCH and SIGHUP wake a blocked keyboard wait
  int wake_write = -1;
  TerminalSize size{out_fd};                // the one place the terminal's size is held
  std::atomic<bool> lost{false};            // the terminal hung up or failed
  int64_t last_present_ns = INT64_MIN / 2;  // host steady time of the last page handed over
  WriterState writer;                       // the writer's settings; the screen writer starts from a copy
  std::unique_ptr<ScreenWriter> screen;     // the output, on a thread of its own
  std::unique_ptr<InputReader> input;       // the input, drained by a thread of its own
  InputDecoder decoder;
  TerminalKeys keys;
  bool refusing = false;  // the type-ahead queue filled: input is refused until it has room again
};
