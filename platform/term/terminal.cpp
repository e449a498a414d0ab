#include "platform/term/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/process/emergency.h"
#include "platform/term/capabilities.h"
#include "platform/term/presenter.h"

namespace {

std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_hangup{false};
struct sigaction g_old_winch{};

void wake() {
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char b = 1;
    const ssize_t n = write(fd, &b, 1);  // a full pipe already wakes the reader
    (void)n;
  }
}

void on_winch(int) {
  const int saved_errno = errno;
  presenter_note_resize();
  wake();
  errno = saved_errno;
}

void on_hangup(int) {
  const int saved_errno = errno;
  g_hangup.store(true);
  wake();
  errno = saved_errno;
}

void drain_wake_pipe(Terminal& t) {
  char buf[64];
  while (read(t.wake_read, buf, sizeof buf) > 0) {
  }
}

// Moves every byte waiting on the terminal into the decoder, and finished
// keys into the keyboard queue.
void read_input(Terminal& t) {
  std::vector<uint16_t> keys;
  uint8_t buf[4096];
  for (int rounds = 0; rounds < 64; ++rounds) {
    pollfd p{t.in_fd, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = read(t.in_fd, buf, sizeof buf);
    if (n > 0) {
      decoder_feed(t.decoder, buf, static_cast<size_t>(n), host_now_ns(), keys);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    t.lost = true;  // end of file or EIO: the terminal is gone
    break;
  }
  decoder_expire(t.decoder, host_now_ns(), keys);
  for (uint16_t k : keys) t.host.keyboard->push(k);
}

void restore_stderr(Terminal& t) {
  if (t.saved_stderr < 0) return;
  dup2(t.saved_stderr, 2);
  emergency_set_notes_fd(2);
  close(t.saved_stderr);
  t.saved_stderr = -1;
}

}  // namespace

void TerminalKeys::fill(bool wait) {
  Terminal& t = *term;
  for (;;) {
    read_input(t);
    if (t.lost || g_hangup.load()) program_exit(1);
    if (!wait || !t.host.keyboard->queue.empty()) return;
    // About to block: the screen must be up to date first.
    terminal_present(t, true);
    int timeout_ms = -1;
    if (const auto deadline = decoder_deadline_ns(t.decoder)) {
      const int64_t left = *deadline - host_now_ns();
      timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    }
    pollfd fds[2] = {{t.in_fd, POLLIN, 0}, {t.wake_read, POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    drain_wake_pipe(t);
  }
}

Terminal::~Terminal() {
  if (host.keyboard) {
    *host.present = nullptr;
    host.clock->set_idle_hook(nullptr);
    if (host.keyboard->source == &keys) host.keyboard->source = nullptr;
    // The final screen, then the cursor below it.
    if (!lost && host.video) terminal_present(*this, true);
  }
  if (!lost) {
    std::string out = writer_restore_bytes(writer);
    const int row = writer_exit_row(writer);
    if (row < rows) {
      out += "\x1b[" + std::to_string(row + 1) + ";1H";
    } else {
      out += "\x1b[" + std::to_string(rows) + ";1H\r\n";  // the top row scrolls into the history
    }
    terminal_write(*this, out);
  }
  emergency_disarm_terminal();
  if (raw) tcsetattr(in_fd, TCSAFLUSH, &saved);
  emergency_remove_signal_handlers();
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  g_wake_fd.store(-1);
  if (wake_read >= 0) close(wake_read);
  if (wake_write >= 0) close(wake_write);
  restore_stderr(*this);
}

std::optional<std::string> open_terminal(const TerminalHost& host, std::unique_ptr<Terminal>& out) {
  const std::string not_a_terminal = "wavequiver: standard input and output must be a terminal";
  if (!isatty(0) || !isatty(1)) return not_a_terminal;
  TerminalChoice choice = choose_terminal([](const char* name) { return getenv(name); }, locale_is_utf8());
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
  g_wake_fd.store(t->wake_write);
  g_hangup.store(false);

  // Raw: every key reaches the program as typed (Ctrl-C as 3, Ctrl-S as 19),
  // nothing echoed, and output bytes go out untouched (the writer sends \r\n).
  termios raw = t->saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  emergency_arm_terminal(t->in_fd, t->out_fd, t->saved);
  if (tcsetattr(t->in_fd, TCSANOW, &raw) != 0) {
    emergency_disarm_terminal();
    return not_a_terminal;
  }
  t->raw = true;

  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  emergency_install_signal_handlers(on_hangup);

  // Libraries (audio above all) print on stderr while they start: keep that off the screen.
  t->saved_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (t->saved_stderr >= 0 && devnull >= 0) {
    emergency_set_notes_fd(t->saved_stderr);
    dup2(devnull, 2);
  }
  if (devnull >= 0) close(devnull);

  terminal_read_size(*t);
  presenter_note_resize();
  Terminal* tp = t.get();
  *host.present = [tp] { terminal_present(*tp, false); };
  host.clock->set_idle_hook([tp](int64_t slack_ns) {
    if (slack_ns > kPresentSlackNs) terminal_present(*tp, false);
  });
  host.keyboard->source = &t->keys;
  out = std::move(t);
  if (choice.note) add_exit_note(*choice.note);
  return std::nullopt;
}
