// SPDX-License-Identifier: GPL-3.0-or-later
// The steps that take the host terminal, each undone by its own destructor.
// The terminal session (struct Terminal, platform/term/terminal_state.h)
// holds them as members: they are taken in the order they are declared there
// and given back in the reverse, and a step that fails (it throws) leaves the
// terminal as the steps before it found it, for those are undone in turn.
// The two steps that need the whole session (the last frame, the host's
// hooks) are declared beside it.
#pragma once

#include <termios.h>

#include <string>

#include "platform/process/line_guard.h"
#include "platform/process/signal_action.h"

class TerminalSize;

// A step that cannot be taken: the line the program ends with.
struct TerminalSetupError {
  std::string message;
};
inline constexpr const char* kNotATerminal = "wavequiver: standard input and output must be a terminal";
inline constexpr const char* kCannotSetUp = "wavequiver: cannot set up the terminal";

// Standard error goes to /dev/null while the screen is up (libraries print
// there as they start); the notes after a signal go to a non-blocking twin of
// what it was, so they never wait on the terminal. Where a descriptor cannot
// be had, standard error is left as it is.
class StderrAside {
 public:
  StderrAside();
  ~StderrAside();
  StderrAside(const StderrAside&) = delete;
  StderrAside& operator=(const StderrAside&) = delete;

 private:
  int saved_ = -1;  // fd 2 as it was
  int notes_ = -1;
};

// The settings the terminal had, and the two the program runs it with. Read
// only: RawMode puts them on. Throws TerminalSetupError when in_fd is not a terminal.
struct TerminalModes {
  explicit TerminalModes(int in_fd);
  termios saved{};
  termios running{};           // with the break (Ctrl-C)
  termios running_no_break{};  // the same for a key wait without break handling
};

// SIGWINCH: the size noted as changed, the screen writer and a blocked key
// wait woken, and a handler found before runs after. The action found is put
// back at the end.
class ResizeSignal {
 public:
  ResizeSignal(TerminalSize& size, int key_wake_fd, int screen_wake_fd);
  ~ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;

 private:
  SignalAction action_;
};

// The fatal signals' handler (platform/process/emergency.h): the lines
// dropped and the terminal given back on a death by signal.
class FatalSignals {
 public:
  FatalSignals();
  ~FatalSignals();
  FatalSignals(const FatalSignals&) = delete;
  FatalSignals& operator=(const FatalSignals&) = delete;
};

// A descriptor a break, hang-up or continue writes a byte to (the line
// guard's wake hooks, platform/process/line_guard.h).
class InterruptWake {
 public:
  explicit InterruptWake(int fd);
  InterruptWake(const InterruptWake&) = delete;
  InterruptWake& operator=(const InterruptWake&) = delete;

 private:
  int fd_;
  LineGuard::Registration guard_;
};

// The break, the hang-up and job control (platform/process/interrupt.h).
// Taken after FatalSignals: it takes SIGINT and SIGHUP over from them.
class InterruptSignals {
 public:
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;
};

// The program's settings on the terminal, armed first for a death by signal
// (restore bytes, then the settings, written to out_fd); at the end disarmed
// and the saved settings put back at once (a stopped output never drains).
// Throws TerminalSetupError when the settings cannot be set.
class RawMode {
 public:
  RawMode(int in_fd, int out_fd, const TerminalModes& modes, const std::string& restore_bytes, bool with_break);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Ctrl-C as the break, or as a key (a key wait without break handling).
  void set_break_handling(bool on);

 private:
  int in_fd_;
  const TerminalModes& modes_;
};

// A stop gives the terminal its own settings back; a continue puts the
// program's on again (in the foreground) and has the screen drawn whole.
// Taken after RawMode and given back before it, so that no continue can put
// the program's settings on a terminal that has been given back.
class JobControl {
 public:
  JobControl(int in_fd, const TerminalModes& modes, TerminalSize& size);
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

 private:
  LineGuard::Registration stop_, resume_;  // the line guard's stop and resume hooks
};
