// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/terminal_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/file/host_file.h"
#include "platform/process/emergency.h"
#include "platform/process/interrupt.h"
#include "platform/process/wake_pipe.h"
#include "platform/term/terminal_size.h"

namespace {

// What the signal handlers reach: set by the step that installs them, cleared when it ends.
std::atomic<TerminalSize*> g_resize_size{nullptr};
std::atomic<int> g_key_wake_fd{-1};     // wakes a blocked key wait
std::atomic<int> g_screen_wake_fd{-1};  // wakes the screen writer

std::atomic<TerminalSize*> g_resume_size{nullptr};
std::atomic<const TerminalModes*> g_resume_modes{nullptr};
int g_resume_in_fd = -1;
std::atomic<bool> g_no_break{false};  // the settings in effect are running_no_break

void poke(const std::atomic<int>& slot) {
  const int fd = slot.load();
  if (fd >= 0) wake_pipe_poke(fd);
}

void poke_fd(void* fd) { wake_pipe_poke(*static_cast<const int*>(fd)); }

void on_winch(int) {
  const int saved_errno = errno;
  if (TerminalSize* size = g_resize_size.load()) size->note_change();
  poke(g_screen_wake_fd);
  poke(g_key_wake_fd);
  errno = saved_errno;
}

// Stopped: the terminal as it was before the program (reset bytes, settings).
void suspend_terminal() { emergency_suspend_terminal(); }

// Continued: the program's settings again when it is in the foreground (in
// the background a settings change would stop it again), and a full redraw.
void resume_terminal() {
  const TerminalModes* modes = g_resume_modes.load();
  if (modes && tcgetpgrp(g_resume_in_fd) == getpgrp())
    tcsetattr(g_resume_in_fd, TCSANOW, g_no_break.load() ? &modes->running_no_break : &modes->running);
  if (TerminalSize* size = g_resume_size.load()) size->note_change();
}

// Raw: every key reaches the program as typed (Ctrl-S as 19, Ctrl-\ as 28),
// nothing echoed, and output bytes go out untouched (the writer sends \r\n).
// Two keys are the terminal's own: Ctrl-C (and a break condition) is the
// break, which ends the program (SIGINT), and Ctrl-Z stops it (SIGTSTP).
// Both are seen the moment they arrive, ahead of any keys waiting.
termios raw_from(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_iflag |= BRKINT;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;  // NOFLSH: a frame half written stays whole
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VINTR] = 3;
  raw.c_cc[VSUSP] = 26;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  return raw;
}

}  // namespace

StderrAside::StderrAside() {
  saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
  notes_ = open_nonblocking_twin(2);
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && devnull >= 0) {
    emergency_set_notes_fd(notes_ >= 0 ? notes_ : saved_);
    dup2(devnull, 2);
  }
  if (devnull >= 0) close(devnull);
}

StderrAside::~StderrAside() {
  if (saved_ >= 0) {
    dup2(saved_, 2);
    close(saved_);
  }
  emergency_set_notes_fd(2);
  if (notes_ >= 0) close(notes_);
}

TerminalModes::TerminalModes(int in_fd) {
  if (tcgetattr(in_fd, &saved) != 0) throw TerminalSetupError{kNotATerminal};
  running = raw_from(saved);
  running_no_break = running;
  running_no_break.c_cc[VINTR] = _POSIX_VDISABLE;
  running_no_break.c_iflag &= ~static_cast<tcflag_t>(BRKINT);
}

ResizeSignal::ResizeSignal(TerminalSize& size, int key_wake_fd, int screen_wake_fd) {
  g_resize_size.store(&size);
  g_key_wake_fd.store(key_wake_fd);
  g_screen_wake_fd.store(screen_wake_fd);
  action_ = SignalAction(SIGWINCH, on_winch, {.block_all = false, .restart = true, .chain = true});
}

ResizeSignal::~ResizeSignal() {
  action_.reset();
  g_key_wake_fd.store(-1);
  g_screen_wake_fd.store(-1);
  g_resize_size.store(nullptr);
}

FatalSignals::FatalSignals() {
  try {
    emergency_install_signal_handlers();
  } catch (...) {  // a full line guard: what the install took so far goes back
    emergency_remove_signal_handlers();
    throw;
  }
}

FatalSignals::~FatalSignals() { emergency_remove_signal_handlers(); }

InterruptWake::InterruptWake(int fd)
    : fd_(fd), guard_(line_guard().add(GuardEvent::wake, GuardStage::terminal, poke_fd, &fd_)) {}

InterruptSignals::InterruptSignals() { interrupt_install(); }

InterruptSignals::~InterruptSignals() { interrupt_remove(); }

RawMode::RawMode(int in_fd, int out_fd, const TerminalModes& modes, const std::string& restore_bytes, bool with_break)
    : in_fd_(in_fd), modes_(modes) {
  emergency_set_restore_bytes(restore_bytes);
  emergency_arm_terminal(in_fd, out_fd, modes.saved);
  g_no_break.store(!with_break);
  if (tcsetattr(in_fd, TCSANOW, with_break ? &modes.running : &modes.running_no_break) != 0) {
    emergency_disarm_terminal();
    throw TerminalSetupError{kNotATerminal};
  }
}

RawMode::~RawMode() {
  emergency_disarm_terminal();
  tcflush(in_fd_, TCIFLUSH);
  tcsetattr(in_fd_, TCSANOW, &modes_.saved);
}

void RawMode::set_break_handling(bool on) {
  g_no_break.store(!on);
  tcsetattr(in_fd_, TCSANOW, on ? &modes_.running : &modes_.running_no_break);
}

JobControl::JobControl(int in_fd, const TerminalModes& modes, TerminalSize& size) {
  g_resume_in_fd = in_fd;
  g_resume_size.store(&size);
  g_resume_modes.store(&modes);
  stop_ = line_guard().add<suspend_terminal>(GuardEvent::stop, GuardStage::terminal);
  resume_ = line_guard().add<resume_terminal>(GuardEvent::resume, GuardStage::terminal);
}

JobControl::~JobControl() {
  stop_.reset();
  resume_.reset();
  g_resume_modes.store(nullptr);
  g_resume_size.store(nullptr);
  g_resume_in_fd = -1;
}
