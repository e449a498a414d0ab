// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal session on a real pseudo-terminal: a child process takes it
// with attach_terminal, the test types at it and reads what it writes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/process/emergency.h"
#include "platform/process/interrupt.h"
#include "platform/process/line_guard.h"
#include "platform/process/process.h"
#include "platform/term/terminal.h"
#include "tests/support/test_settings.h"

namespace {

struct PtyChild {
  pid_t pid = -1;
  int master = -1;
  std::string out;

  ~PtyChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads output until it contains needle (searching from `from`) or the time is up.
  bool read_until(const std::string& needle, int timeout_ms = 5000, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find(needle, from) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return out.find(needle, from) != std::string::npos;
      out.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

  // The raw wait status (-1 if the child is still running after 5 s); takes
  // all of its output first.
  int wait_status() {
    read_until("\x01never\x01", 5000);  // returns at once when the child closes the pty
    int st = 0;
    for (int i = 0; i < 5000; ++i) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return st;
      }
      usleep(1000);
    }
    return -1;
  }
};

// The terminal the child says it is on.
struct TermEnv {
  const char* term = "xterm-256color";
  const char* locale = "C.UTF-8";
};

// Runs body in a child whose stdin and stdout are a fresh pty of rows x cols,
// on a machine of its own; the child ends with body's result.
void spawn(PtyChild& c, const std::function<int()>& body, int rows = 25, int cols = 80, TermEnv env = {}) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  ASSERT_GE(c.pid, 0);
  if (c.pid == 0) {
    setenv("TERM", env.term, 1);
    setenv("LC_ALL", env.locale, 1);
    unsetenv("NO_COLOR");
    install_machine(make_machine(test_settings()));
    _exit(body());
  }
}

// The program's mode: no echo or line editing; of the signal keys only
// Ctrl-C (the break) and Ctrl-Z (stop) are left to the terminal.
bool is_raw(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | IEXTEN)) && !(t.c_oflag & OPOST) && !(t.c_iflag & (ICRNL | IXON)) &&
         (t.c_lflag & ISIG) && t.c_cc[VINTR] == 3 && t.c_cc[VSUSP] == 26 && t.c_cc[VQUIT] == _POSIX_VDISABLE;
}

bool is_cooked(const termios& t) { return (t.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG); }

constexpr const char* kFrame = "\x1b[2J";

TEST(TermSession, RefusesWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    install_machine(make_machine(test_settings()));
    const auto err = attach_terminal(machine(), choose_terminal_from_environment());
    const std::string msg = err ? *err : "attached";
    (void)!write(fds[1], msg.data(), msg.size());
    _exit(machine().terminal || machine().present || machine().keyboard.source ? 2 : 0);
  }
  close(fds[1]);
  char buf[256];
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "wavequiver: standard input and output must be a terminal");
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST(TermSession, RawWhileAttachedAndRestoredAfter) {
  PtyChild c;
  spawn(c, [] {
    termios before{};
    tcgetattr(0, &before);
    if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
    termios during{};
    tcgetattr(0, &during);
    if (!is_raw(during)) return 11;
    uninstall_machine();  // restores the terminal
    termios after{};
    tcgetattr(0, &after);
    return (after.c_lflag == before.c_lflag && after.c_oflag == before.c_oflag && after.c_iflag == before.c_iflag) ? 0
                                                                                                                   : 12;
  });
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The final frame, then xterm-256color's sgr0, its default cursor shape and cnorm, and the cursor below the (blank)
  // frame.
  const size_t frame = c.out.find(kFrame);
  ASSERT_NE(frame, std::string::npos);
  EXPECT_NE(c.out.find("\x1b(B\x1b[m\x1b[0 q\x1b[?12l\x1b[?25h\x1b[1;1H", frame), std::string::npos);
}

TEST(TermSession, KeysArriveAsBiosCodesIncludingCtrlC) {
  PtyChild c;
  spawn(c, [] {
    if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
    // Ctrl-C, Up, Alt+X, F7: read as a DOS program reads them, in a key wait
    // without break handling (where Ctrl-C is a key).
    KeyWaitWithoutBreak no_break;
    const uint8_t want[] = {3, 0, 72, 0, 45, 0, 65, 'q'};
    for (uint8_t w : want)
      if (kb_getch() != w) return 20 + w % 20;
    return 0;
  });
  ASSERT_TRUE(c.read_until(kFrame)) << "no frame before the first key wait";
  c.type("\x03\x1b[A\x1bx\x1b[18~q");
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(TermSession, KeysTypedWhileBusyAreNotLost) {
  PtyChild c;
  spawn(c, [] {
    if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
    kb_getch();       // the first key: the test's signal to type more
    usleep(200'000);  // busy: nobody reads the terminal
    for (char w : std::string("hello"))
      if (kb_getch() != static_cast<uint8_t>(w)) return 20;
    return 0;
  });
  ASSERT_TRUE(c.read_until(kFrame));
  c.type("!");
  c.type("hel");
  c.type("lo");
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// The choice is made once, where the program starts: the terminal is drawn
// as the choice handed in says, whatever TERM says by then, and a choice that
// cannot be drawn leaves the terminal as it was.
TEST(TermSession, DrawnAsTheChoiceHandedInSays) {
  PtyChild c;
  spawn(c,
        [] {
          const TerminalChoice vt100 = choose_terminal_from_environment();
          setenv("TERM", "xterm-256color", 1);
          TerminalChoice unfit;
          unfit.error = "wavequiver: no such terminal";
          const auto refused = attach_terminal(machine(), unfit);
          if (!refused || *refused != *unfit.error || machine().terminal) return 11;
          termios t{};
          tcgetattr(0, &t);
          if (!is_cooked(t)) return 12;
          if (attach_terminal(machine(), vt100)) return 10;
          uninstall_machine();
          return 0;
        },
        25, 80, {"vt100", "C"});
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // vt100's way back (sgr0, rmacs for its line-drawing set), not xterm's.
  EXPECT_NE(c.out.find("\x1b[m\x0f\x0f\x1b[1;1H"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("\x1b(B\x1b[m"), std::string::npos) << c.out;
}

void own_handler(int) {}

// What an open that fails must leave as it found it.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT, SIGTTOU, SIGSEGV, SIGPIPE};
struct ProcessTerminalState {
  termios modes{};
  std::vector<std::pair<uintptr_t, int>> actions;  // handler, flags
  dev_t err_dev = 0;
  ino_t err_ino = 0;
  std::vector<std::string> fds;

  static ProcessTerminalState now() {
    ProcessTerminalState s;
    tcgetattr(0, &s.modes);
    for (int sig : kSignals) {
      struct sigaction sa {};
      sigaction(sig, nullptr, &sa);
      // The flags mean nothing for the default action or for ignoring.
      const bool handled = sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
      s.actions.emplace_back(reinterpret_cast<uintptr_t>(sa.sa_handler), handled ? sa.sa_flags : 0);
    }
    struct stat st {};
    fstat(2, &st);
    s.err_dev = st.st_dev;
    s.err_ino = st.st_ino;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) s.fds.push_back(e.path().filename());
    std::sort(s.fds.begin(), s.fds.end());
    return s;
  }
  // 0 when the same, else which part differs.
  int differs_from(const ProcessTerminalState& o) const {
    if (memcmp(&modes, &o.modes, sizeof modes) != 0) return 1;
    if (actions != o.actions) return 2;
    if (err_dev != o.err_dev || err_ino != o.err_ino) return 3;
    // The listing's own descriptor comes and goes with it.
    if (fds.size() != o.fds.size()) return 4;
    return 0;
  }
};

// The open fails for want of a descriptor at one step after another (the
// process may open one more each time): each failure gives back everything
// the steps before it took, and writes nothing on the terminal.
TEST(TermSession, AnOpenThatFailsPartWayLeavesTheTerminalAsItWas) {
  PtyChild c;
  spawn(c, [] {
    const TerminalChoice choice = choose_terminal_from_environment();
    // Actions of the process's own on the signals a session takes over, which
    // it gives back: ignored as in a background job, a handler, the default.
    for (int sig : kSignals) signal(sig, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGWINCH, own_handler);
    signal(SIGTERM, own_handler);
    signal(SIGCONT, own_handler);
    // Every descriptor number up to the highest open one taken, so that each
    // step up of the limit lets the process open one more.
    int highest = 0;
    for (const std::string& fd : ProcessTerminalState::now().fds) highest = std::max(highest, std::stoi(fd));
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
      if (fd < highest) continue;
      if (fd > highest) close(fd);
      break;
    }
    const ProcessTerminalState before = ProcessTerminalState::now();
    // A session taken and given back whole first (the sanitizers' checks of
    // the types on its way out need descriptors of their own the first time).
    if (attach_terminal(machine(), choice)) return 35;
    machine().terminal.reset();
    if (const int part = ProcessTerminalState::now().differs_from(before)) return 60 + part;
    rlimit was{};
    getrlimit(RLIMIT_NOFILE, &was);
    int failures = 0;
    for (rlim_t limit = static_cast<rlim_t>(highest) + 1;; ++limit) {
      if (limit > static_cast<rlim_t>(highest) + 64) return 30;  // never opened
      rlimit low = was;
      low.rlim_cur = limit;
      setrlimit(RLIMIT_NOFILE, &low);
      const auto error = attach_terminal(machine(), choice);
      setrlimit(RLIMIT_NOFILE, &was);
      if (!error) break;
      ++failures;
      if (*error != "wavequiver: cannot set up the terminal" || machine().terminal) return 31;
      if (machine().present || machine().keyboard.source) return 32;
      if (const int part = ProcessTerminalState::now().differs_from(before)) return 40 + part;
    }
    // Descriptors for standard error's twin, two pipes of the session's own,
    // the output's own and the screen writer's and key reader's pipes.
    if (failures < 6) return 33;
    (void)!write(1, "<taken>", 7);  // the second session's frame follows
    uninstall_machine();
    return ProcessTerminalState::now().differs_from(before) ? 34 : 0;
  });
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The first session's frame and way out, then nothing until the last one.
  const std::string way_out = "\x1b[?25h\x1b[1;1H";  // the cursor shown, and left below the blank frame
  const size_t first_end = c.out.find(way_out);
  ASSERT_NE(first_end, std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("<taken>"), first_end + way_out.size()) << "written by an open that failed: " << c.out;
}

void no_hook(void*) {}

// The session's hooks find the line guard full half-way through: the open
// says so with the guard's own line and gives back what it took.
TEST(TermSession, AFullLineGuardRefusesTheOpenWithItsLine) {
  PtyChild c;
  spawn(c, [] {
    const TerminalChoice choice = choose_terminal_from_environment();
    std::vector<LineGuard::Registration> held;
    try {
      for (;;) held.push_back(line_guard().add(GuardEvent::wake, GuardStage::terminal, no_hook, nullptr));
    } catch (const LineGuardFull&) {
    }
    held.pop_back();  // room for the session's first hook, not for the rest
    const size_t before = line_guard().size();
    const ProcessTerminalState state = ProcessTerminalState::now();
    const auto error = attach_terminal(machine(), choice);
    if (!error || error->find("hooks guard the lines") == std::string::npos) return 11;
    if (machine().terminal || line_guard().size() != before) return 12;
    if (const int part = ProcessTerminalState::now().differs_from(state)) return 20 + part;
    return 0;
  });
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(c.out, "") << "written by an open that failed";
}

void write_hook() { (void)!write(1, "HOOK", 4); }

TEST(TermSession, FatalSignalRunsHooksAndRestoresTheTerminal) {
  // What each terminal's entry gives to put it back: sgr0, rmacs where the
  // line-drawing set is in use, the default cursor shape where it has
  // cursor shapes, cnorm.
  struct Case {
    int sig;
    TermEnv env;
    const char* restore;
  };
  const Case cases[] = {
      {SIGTERM, {}, "\x1b(B\x1b[m\x1b[0 q\x1b[?12l\x1b[?25h\x1b[1;1H"},
      {SIGSEGV, {}, "\x1b(B\x1b[m\x1b[0 q\x1b[?12l\x1b[?25h\x1b[1;1H"},
      {SIGTERM, {"linux", "C"}, "\x1b[m\x0f\x0f\x1b[?25h\x1b[?0c\x1b[1;1H"},
      {SIGTERM, {"vt100", "C"}, "\x1b[m\x0f\x0f\x1b[1;1H"},
      {SIGTERM, {"vt100", "C.UTF-8"}, "\x1b[m\x0f\x1b[1;1H"},
  };
  for (const Case& k : cases) {
    const int sig = k.sig;
    PtyChild c;
    spawn(
        c,
        [sig] {
          const auto hook = line_guard().add<write_hook>(GuardEvent::fatal, GuardStage::lines);
          if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
          if (sig == SIGSEGV) {
            kb_getch();
            raise(SIGSEGV);
          }
          kb_getch();
          return 0;
        },
        25, 80, k.env);
    ASSERT_TRUE(c.read_until(kFrame));
    termios t{};
    tcgetattr(c.master, &t);
    EXPECT_TRUE(is_raw(t));
    if (sig == SIGTERM) kill(c.pid, SIGTERM);
    else c.type("k");
    const int st = c.wait_status();
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), sig);
    const size_t hook = c.out.find("HOOK");
    ASSERT_NE(hook, std::string::npos) << sig;
    EXPECT_NE(c.out.find(k.restore, hook), std::string::npos) << sig << " " << k.env.term << " " << k.env.locale;
    tcgetattr(c.master, &t);
    EXPECT_TRUE(is_cooked(t)) << sig;
  }
}

TEST(TermSession, LostTerminalOrHangupEndsWithStatusOne) {
  for (bool hangup : {false, true}) {
    PtyChild c;
    spawn(c, [] {
      if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
      kb_getch();
      return 0;
    });
    ASSERT_TRUE(c.read_until(kFrame));
    if (hangup) {
      kill(c.pid, SIGHUP);
    } else {
      close(c.master);
      c.master = -1;
    }
    int st = 0;
    if (hangup) {
      st = c.wait_status();
    } else {
      waitpid(c.pid, &st, 0);
      c.pid = -1;
    }
    ASSERT_TRUE(WIFEXITED(st)) << (hangup ? "SIGHUP " : "closed ") << st;
    EXPECT_EQ(WEXITSTATUS(st), 1);
  }
}

TEST(TermSession, CtrlCIsTheBreakOutsideAWaitWithoutBreakHandling) {
  // Keys typed ahead do not hold the break up: it ends the program before
  // they are read, with status 1, the terminal restored, and a line after it.
  PtyChild c;
  spawn(c, [] {
    if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
    {
      KeyWaitWithoutBreak no_break;
      if (kb_getch() != 'w') return 11;  // the break is off only inside the scope
    }
    timespec ts{0, 300'000'000};
    nanosleep(&ts, nullptr);  // busy: the keys below wait in the terminal
    while (kb_hit()) kb_getch();
    return 12;  // not reached: the break ends the program at the key check
  });
  ASSERT_TRUE(c.read_until(kFrame));
  c.type("w");
  usleep(100'000);
  c.type(
      "abc\x03"
      "def");
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const size_t reset = c.out.rfind("\x1b[?25h");
  const size_t note = c.out.find(kBreakNote);
  ASSERT_NE(note, std::string::npos) << c.out;
  EXPECT_GT(note, reset) << "the note came before the terminal was restored";
  termios t{};
  tcgetattr(c.master, &t);
  EXPECT_TRUE(is_cooked(t));
}

TEST(TermSession, ResizeTooSmallShowsTheNoticeAndBackRedraws) {
  PtyChild c;
  spawn(c, [] {
    if (attach_terminal(machine(), choose_terminal_from_environment())) return 10;
    kb_getch();
    return 0;
  });
  ASSERT_TRUE(c.read_until(kFrame));
  winsize ws{};
  ws.ws_row = 20;
  ws.ws_col = 60;
  ioctl(c.master, TIOCSWINSZ, &ws);
  const size_t mark = c.out.size();
  ASSERT_TRUE(c.read_until("Please enlarge it.", 5000, mark)) << c.out.substr(mark);
  EXPECT_NE(c.out.find("60x20", mark), std::string::npos);
  ws.ws_row = 25;
  ws.ws_col = 80;
  const size_t mark2 = c.out.size();
  ioctl(c.master, TIOCSWINSZ, &ws);
  ASSERT_TRUE(c.read_until(kFrame, 5000, mark2));
  c.type("x");
  const int st = c.wait_status();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
