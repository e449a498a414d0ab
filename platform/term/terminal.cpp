// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/file/host_file.h"
#include "platform/process/emergency.h"
#include "platform/process/interrupt.h"
#include "platform/process/monotonic.h"
#include "platform/process/process.h"
#include "platform/process/wake_pipe.h"
#include "platform/term/capabilities.h"
#include "platform/term/input_reader.h"
#include "platform/term/presenter.h"
#include "platform/term/screen_writer.h"
#include "platform/term/terminal_size.h"

namespace {

std::atomic<int> g_wake_fd{-1};    // wakes a blocked key wait
std::atomic<int> g_writer_fd{-1};  // wakes the screen writer
// The session's size, told of a change.
std::atomic<TerminalSize*> g_size{nullptr};
struct sigaction g_old_winch {};

// What a stop and continue needs from a signal handler: the descriptor and
// the settings the program runs the terminal with.
int g_in_fd = -1;
termios g_running{};
termios g_running_no_break{};
std::atomic<bool> g_no_break{false};

void note_size_change() {
  if (TerminalSize* size = g_size.load()) size->note_change();
}

void poke(const std::atomic<int>& slot) {
  const int fd = slot.load();
  if (fd < 0) return;
  wake_pipe_poke(fd);
}

void on_winch(int) {
  const int saved_errno = errno;
  note_size_change();
  poke(g_writer_fd);
  poke(g_wake_fd);
  errno = saved_errno;
}

// Stopped: the terminal as it was before the program (reset bytes, settings).
void suspend_terminal() { emergency_suspend_terminal(); }

// Continued: the program's settings again when it is in the foreground (in
// the background a settings change would stop it again), and a full redraw.
void resume_terminal() {
  if (g_in_fd >= 0 && tcgetpgrp(g_in_fd) == getpgrp())
    tcsetattr(g_in_fd, TCSANOW, g_no_break.load() ? &g_running_no_break : &g_running);
  note_size_change();
}

// The writer found the terminal gone.
void on_output_lost() { interrupt_request(Interrupt::hangup); }

void drain_wake_pipe(Terminal& t) {
  char buf[64];
  while (read(t.wake_read, buf, sizeof buf) > 0) {
  }
}

// Moves every byte the input thread has read into the decoder, and finished
// keys into the keyboard queue. Bytes that found its buffer full are refused
// with the bell, like keys that find the queue full.
void read_input(Terminal& t) {
  Keyboard& kb = *t.host.keyboard;
  if (!t.input) return;
  InputReader::Taken in = t.input->take();
  kb.refuse(in.dropped);  // beyond the input buffer: refused as they came
  if (in.gone) t.lost = true;
  // Full, what arrives is refused until the queue has room for a good run of
  // keys again: were it to stop at the first free place, the program would be
  // back to taking one key per key sent.
  const size_t waiting = kb.queue.size();
  t.refusing = waiting >= KEYBOARD_TYPE_AHEAD_MAX ||
               (t.refusing && waiting + KEYBOARD_TYPE_AHEAD_RESUME > KEYBOARD_TYPE_AHEAD_MAX);
  if (t.refusing) {
    kb.refuse(in.bytes.size());
    return;
  }
  std::vector<uint16_t> keys;
  const int64_t now = monotonic_ns();
  if (!in.bytes.empty())
    decoder_feed(t.decoder, reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size(), now, keys);
  decoder_expire(t.decoder, now, keys);
  for (uint16_t k : keys) kb.push(k);
  if (kb.queue.size() >= KEYBOARD_TYPE_AHEAD_MAX) t.refusing = true;
}

void restore_stderr(Terminal& t) {
  if (t.saved_stderr >= 0) {
    dup2(t.saved_stderr, 2);
    close(t.saved_stderr);
    t.saved_stderr = -1;
  }
  emergency_set_notes_fd(2);
  if (t.notes_fd >= 0) close(t.notes_fd);
  t.notes_fd = -1;
}

// A descriptor of its own for the output, so that non-blocking writes there
// leave the input (usually the same open terminal) as it is.
int open_output(int out_fd) {
  const int fd = open_nonblocking_twin(out_fd);
  if (fd >= 0) return fd;
  return fcntl(out_fd, F_DUPFD_CLOEXEC, 3);  // blocking: the writer writes it in small pieces
}

}  // namespace

void TerminalKeys::fill(bool wait) {
  Terminal& t = *term;
  Keyboard& kb = *t.host.keyboard;
  const size_t before = kb.queue.size();
  for (;;) {
    read_input(t);
    if (t.lost) interrupt_request(Interrupt::hangup);
    interrupt_poll();
    if (!wait || kb.queue.size() > before) return;
    // About to block: the screen must be up to date first.
    terminal_present(t, true);
    int timeout_ms = -1;
    if (const auto deadline = decoder_deadline_ns(t.decoder)) {
      const int64_t left = *deadline - monotonic_ns();
      timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    }
    // The input thread pokes the pipe at every read, as do the signals; the
    // keyboard's other descriptors end the wait for its idle point.
    std::array<pollfd, 4> fds{};
    fds[0] = {t.wake_read, POLLIN, 0};
    nfds_t count = 1;
    for (int fd : kb.wake_fds) {
      if (count < fds.size()) fds[count++] = {fd, POLLIN, 0};
    }
    poll(fds.data(), count, timeout_ms);
    drain_wake_pipe(t);
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents != 0) return;
    }
  }
}

void TerminalKeys::set_break_handling(bool on) {
  Terminal& t = *term;
  g_no_break.store(!on);
  if (t.raw) tcsetattr(t.in_fd, TCSANOW, on ? &t.running : &t.running_no_break);
}

Terminal::~Terminal() {
  input.reset();  // nothing reads the terminal behind the settings' back
  if (host.keyboard) {
    *host.present = nullptr;
    host.clock->set_idle_hook(nullptr);
    if (host.keyboard->source == &keys) host.keyboard->source = nullptr;
  }
  const int64_t until = exit_write_deadline_ns();
  if (screen) {
    // The final screen, waited for a bounded time.
    if (!lost && host.video) {
      terminal_present(*this, true);
      screen->flush(std::max<int64_t>(until - monotonic_ns(), 0));
    }
    screen->stop();
    if (screen->lost()) lost = true;
  }
  if (!lost) {
    const WriterState& shown = screen ? screen->state() : writer;
    const std::string out = writer_restore_bytes(shown) + exit_cursor_bytes(writer_exit_cursor(shown, size.get().rows));
    terminal_write(*this, out, std::max<int64_t>(until - monotonic_ns(), 0));
  }
  emergency_disarm_terminal();
  interrupt_set_terminal_hooks(nullptr, nullptr);
  if (raw) {
    // At once, as the emergency path does: a stopped output never drains.
    tcflush(in_fd, TCIFLUSH);
    tcsetattr(in_fd, TCSANOW, &saved);
  }
  interrupt_remove();
  emergency_remove_signal_handlers();
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  interrupt_remove_wake_fd(wake_write);
  g_wake_fd.store(-1);
  g_size.store(nullptr);
  if (screen) {
    interrupt_remove_wake_fd(screen->wake_fd());
    g_writer_fd.store(-1);
    screen.reset();
  }
  g_in_fd = -1;
  if (wake_read >= 0) close(wake_read);
  if (wake_write >= 0) close(wake_write);
  restore_stderr(*this);
}

bool standard_streams_are_terminal() { return isatty(0) && isatty(1); }

std::optional<std::string> open_terminal(const TerminalHost& host, const TerminalChoice& choice,
                                         std::unique_ptr<Terminal>& out) {
  const std::string not_a_terminal = "wavequiver: standard input and output must be a terminal";
  if (!standard_streams_are_terminal()) return not_a_terminal;
  if (choice.error) return *choice.error;
  auto t = std::make_unique<Terminal>();
  t->host = host;
  t->writer.encoding = std::make_shared<const TermEncoding>(make_encoding(choice.caps));
  emergency_set_restore_bytes(writer_restore_bytes(t->writer));
  t->keys.term = t.get();
  if (tcgetattr(t->in_fd, &t->saved) != 0) return not_a_terminal;

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return "wavequiver: cannot set up the terminal";
  t->wake_read = pipe_fds[0];
  t->wake_write = pipe_fds[1];
  const int screen_fd = open_output(t->out_fd);
  if (screen_fd < 0) return "wavequiver: cannot set up the terminal";
  g_size.store(&t->size);
  t->screen = std::make_unique<ScreenWriter>(screen_fd, t->writer, t->size, on_output_lost);
  g_wake_fd.store(t->wake_write);
  g_writer_fd.store(t->screen->wake_fd());

  // Raw: every key reaches the program as typed (Ctrl-S as 19, Ctrl-\ as 28),
  // nothing echoed, and output bytes go out untouched (the writer sends \r\n).
  // Two keys are the terminal's own: Ctrl-C (and a break condition) is the
  // break, which ends the program (SIGINT), and Ctrl-Z stops it (SIGTSTP).
  // Both are seen the moment they arrive, ahead of any keys waiting.
  termios raw = t->saved;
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
  t->running = raw;
  t->running_no_break = raw;
  t->running_no_break.c_cc[VINTR] = _POSIX_VDISABLE;
  t->running_no_break.c_iflag &= ~static_cast<tcflag_t>(BRKINT);
  g_in_fd = t->in_fd;
  g_running = t->running;
  g_running_no_break = t->running_no_break;
  g_no_break.store(host.keyboard->without_break > 0);
  emergency_arm_terminal(t->in_fd, t->screen->fd(), t->saved);
  if (tcsetattr(t->in_fd, TCSANOW, g_no_break.load() ? &t->running_no_break : &t->running) != 0) {
    emergency_disarm_terminal();
    return not_a_terminal;
  }
  t->raw = true;

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  emergency_install_signal_handlers(nullptr);
  interrupt_add_wake_fd(t->wake_write);
  interrupt_add_wake_fd(t->screen->wake_fd());
  interrupt_set_terminal_hooks(suspend_terminal, resume_terminal);
  interrupt_install();  // SIGINT, SIGHUP and the stop signals: after the fatal ones, over them

  // Libraries (audio above all) print on stderr while they start: keep that off the screen.
  t->saved_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  t->notes_fd = open_nonblocking_twin(2);  // the notes after a signal never wait on the terminal
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (t->saved_stderr >= 0 && devnull >= 0) {
    emergency_set_notes_fd(t->notes_fd >= 0 ? t->notes_fd : t->saved_stderr);
    dup2(devnull, 2);
  }
  if (devnull >= 0) close(devnull);

  Terminal* tp = t.get();
  *host.present = [tp] { terminal_present(*tp, false); };
  // A long wait is the screen's one chance until it ends (the calibration's
  // tone lasts 30 s): the page is handed over whatever the rate limit says.
  host.clock->set_idle_hook([tp](int64_t slack_ns) {
    if (slack_ns > kPresentSlackNs) terminal_present(*tp, true);
  });
  t->input = std::make_unique<InputReader>(t->in_fd, t->wake_write);
  host.keyboard->source = &t->keys;
  out = std::move(t);
  if (choice.note) add_exit_note(*choice.note);
  return std::nullopt;
}
