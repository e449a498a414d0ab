// SPDX-License-Identifier: GPL-3.0-or-later
// The transmitter stays under the operator's control: the real binary keys a
// host device (a pty with modem lines from the shim, DTR read back on the
// device side) while the terminal stalls, hangs up, sends Ctrl-C, or the
// process is stopped and continued. DTR is dropped within a few milliseconds
// of the event; after a resume no key-down or key-up is shorter than a dit;
// the program ends, or goes on, as each row says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/interrupt.h"
#include "platform/process/monotonic.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kDitNs = 48'340'000;  // 25 wpm: 48 ticks of 993 passes of 1/993 ms, near enough
// How much shorter than a dit an element may measure: the two edges are
// timestamped by the program's ioctls, which a busy host may delay a little.
constexpr int64_t kEdgeSlackNs = 5'000'000;
// "At once": the line is down this soon after the event.
constexpr int64_t kAtOnceNs = 20'000'000;

using Edge = DtrEdge;

bool program_mode(const termios& t) { return !(t.c_lflag & (ICANON | ECHO)); }

// A message of many short lines: every line end scrolls the transmit window,
// so the screen changes all the time it is sent. Its marks: 4 per line.
std::string long_message(int lines) {
  std::string m;
  for (int i = 0; i < lines; ++i) m += "EE TT\r\n";
  return m;
}
constexpr int kMarksPerLine = 4;

class KeyingDeviceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dev_.ok());
    TermSession::Options o;
    o.env = dev_.keying_env();
    extra_env(o.env);
    s_ = std::make_unique<TermSession>(o);
  }
  virtual void extra_env(std::vector<std::pair<std::string, std::string>>&) {}

  TermSession& s() { return *s_; }

  // Ctrl-C typed (the PC's break), or else a hang-up, now: gives when.
  int64_t break_in(bool ctrl_c) {
    const int64_t at = monotonic_ns();
    if (ctrl_c) {
      s().type("\x03");
    } else {
      s().send_signal(SIGHUP);
    }
    return at;
  }

  // Transceive mode at 25 wpm with COM1 as the receive port: keys typed now are sent.
  void enter_transmit() { start_on_port(s(), 1); }

  // The " CQ " message, sent from the canned-message menu, until `marks` marks have begun.
  void send_message(const std::string& text, size_t marks_before_return) {
    {
      std::ofstream msg(s().cwd() + "/cq.msg", std::ios::binary);
      msg << text;
    }
    s().type("/");
    ASSERT_TRUE(s().wait_screen_text(" CQ DX ")) << s().screen_dump();
    s().type(" ");
    ASSERT_TRUE(wait_marks(marks_before_return)) << s().screen_dump();
  }

  size_t marks() const {
    size_t n = 0;
    for (const Edge& e : dtr_edges(dev_)) n += e.up ? 1 : 0;
    return n;
  }
  bool wait_marks(size_t n, std::chrono::milliseconds timeout = 20s) {
    return poll_until([&] { return marks() >= n; }, [&] { s().pump(); }, timeout);
  }
  // Waits for DTR up (mid-mark) or down (mid-space).
  bool wait_dtr(bool up) {
    return poll_until([&] { return dev_.dtr() == up; }, [&] { s().pump(); });
  }
  // The message is over: no change of DTR for a second, DTR down.
  bool wait_quiet(std::chrono::milliseconds timeout = 60s) {
    size_t seen = 0;
    auto since = std::chrono::steady_clock::now();
    return poll_until(
        [&] {
          const size_t n = dtr_edges(dev_).size();
          if (n != seen) seen = n, since = std::chrono::steady_clock::now();
          return !dev_.dtr() && std::chrono::steady_clock::now() - since > 1s;
        },
        [&] { s().pump(); }, timeout);
  }

  // The first change of DTR at or after t, if any.
  std::optional<Edge> first_edge_after(int64_t t) const {
    for (const Edge& e : dtr_edges(dev_))
      if (e.at_ns >= t) return e;
    return std::nullopt;
  }

  // DTR went down within kAtOnceNs of event_ns (or was down already) and never up again after it.
  void expect_dropped_at_once(int64_t event_ns, bool was_up) {
    const std::vector<Edge> edges = dtr_edges(dev_);
    if (was_up) {
      const auto drop = first_edge_after(event_ns);
      ASSERT_TRUE(drop.has_value()) << "DTR never dropped";
      EXPECT_FALSE(drop->up);
      EXPECT_LT(drop->at_ns - event_ns, kAtOnceNs) << "DTR dropped " << (drop->at_ns - event_ns) / 1000 << " us after";
      std::printf("    DTR down %.3f ms after the event\n", static_cast<double>(drop->at_ns - event_ns) / 1e6);
    }
    for (const Edge& e : edges) {
      if (e.at_ns < event_ns) continue;
      EXPECT_FALSE(e.up) << "keyed again after the event";
    }
    EXPECT_FALSE(dev_.dtr());
  }

  // Every key-down and key-up that ends after from_ns lasts at least a dit.
  void expect_no_short_elements_after(int64_t from_ns) {
    const std::vector<Edge> edges = dtr_edges(dev_);
    int checked = 0;
    for (size_t i = 1; i < edges.size(); ++i) {
      if (edges[i].at_ns < from_ns) continue;
      const int64_t length = edges[i].at_ns - edges[i - 1].at_ns;
      EXPECT_GE(length, kDitNs - kEdgeSlackNs)
          << (edges[i - 1].up ? "key-down" : "key-up") << " of " << length / 1000 << " us, edge " << i;
      ++checked;
    }
    EXPECT_GT(checked, 4) << "too little keyed after the resume to tell";
  }

  ShimDevice dev_;
  std::unique_ptr<TermSession> s_;
};

// The terminal stops taking output (XOFF on its side: a paused tmux client, a
// stalled ssh link) for 3 s while a message full of line ends is sent.
TEST_F(KeyingDeviceE2E, AStalledTerminalMovesNoKeyEdge) {
  enter_transmit();
  const int lines = 7;
  send_message(long_message(lines), 3);
  s().pump();
  const std::string slave = ptsname(s().master_fd());
  const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(tcflow(tty, TCOOFF), 0);
  const int64_t stalled_ns = monotonic_ns();
  const size_t marks_at_stall = marks();
  std::this_thread::sleep_for(3s);
  const size_t marks_in_stall = marks() - marks_at_stall;
  const size_t bytes_before = s().raw_output().size();
  ASSERT_EQ(tcflow(tty, TCOON), 0);
  close(tty);
  ASSERT_TRUE(wait_quiet()) << s().screen_dump();

  // Keying went on through the stall at its own pace: about 3 s of marks.
  EXPECT_GE(marks_in_stall, 10u) << "keying waited for the terminal";
  EXPECT_EQ(marks(), static_cast<size_t>(lines * kMarksPerLine));
  const std::vector<Edge> edges = dtr_edges(dev_);
  for (size_t i = 1; i < edges.size(); ++i) {
    const int64_t length = edges[i].at_ns - edges[i - 1].at_ns;
    EXPECT_GE(length, kDitNs - kEdgeSlackNs) << "edge " << i;
    // A dah at most while keyed; a word space (7 dits) at most between marks.
    const int64_t longest = edges[i - 1].up ? 3 * kDitNs : 7 * kDitNs;
    EXPECT_LE(length, longest + 20'000'000)
        << (edges[i - 1].up ? "key-down" : "key-up") << " of " << length / 1000 << " us, edge " << i
        << (edges[i].at_ns > stalled_ns ? " (after the stall began)" : "");
  }
  // The screen caught up with the newest page, not with every page since.
  s().type("}");
  ASSERT_EQ(s().wait_exit(), 1) << s().screen_dump();
  const size_t after = s().raw_output().size() - bytes_before;
  std::printf("    bytes after the terminal drained: %zu\n", after);
  EXPECT_LT(after, 64u * 1024) << "a backlog of frames";
}

struct EndingRow {
  const char* what;
  bool ctrl_c;       // else SIGHUP
  bool mid_dah;      // else mid-message
  size_t paste = 0;  // bytes pasted just before the event, far more than the terminal buffers
};

class KeyingEndingDeviceE2E : public KeyingDeviceE2E, public ::testing::WithParamInterface<EndingRow> {};

TEST_P(KeyingEndingDeviceE2E, DeviceDtrDropsAtOnceAndTheProgramEnds) {
  const EndingRow& row = GetParam();
  enter_transmit();
  if (row.mid_dah) {
    s().type("]");  // 5 wpm: one dah of 720 ms
    ASSERT_TRUE(s().wait_screen_text("Enter a speed between 5 and 52")) << s().screen_dump();
    s().type("5\r");
    ASSERT_TRUE(s().wait_screen_text("Speed = 5 ")) << s().screen_dump();
    s().type("t");
  } else {
    send_message(long_message(20), 5);
  }
  ASSERT_TRUE(wait_dtr(true)) << s().screen_dump();
  // A paste the program cannot send for hours: Ctrl-C typed after it is
  // still seen at once (type() returns once the program has read it all).
  if (row.paste > 0) s().type(std::string(row.paste, 'e'));
  const int64_t event = break_in(row.ctrl_c);
  ASSERT_EQ(s().wait_exit(2000), 1) << s().screen_dump();
  // Ended from inside the wait, not after it.
  const int64_t ended = monotonic_ns();
  std::printf("    ended %.1f ms after the event\n", static_cast<double>(ended - event) / 1e6);
  EXPECT_LT(ended - event, 400'000'000) << "the program ran on after the event";
  expect_dropped_at_once(event, true);
  if (row.mid_dah) {
    const std::vector<Edge> edges = dtr_edges(dev_);
    ASSERT_GE(edges.size(), 2u);
    EXPECT_LT(edges.back().at_ns - edges[edges.size() - 2].at_ns, 600'000'000) << "the dah ran to its end";
  } else {
    EXPECT_LT(marks(), 80u) << "the message went on to its end";
  }
  const std::string& raw = s().raw_output();
  const size_t note = raw.find(kBreakNote);
  if (row.ctrl_c) {
    ASSERT_NE(note, std::string::npos) << s().screen_dump();
    EXPECT_EQ(raw.find(kBreakNote, note + 1), std::string::npos) << "said more than once";
  } else {
    EXPECT_EQ(note, std::string::npos);
  }
  termios t{};
  if (row.ctrl_c) {
    ASSERT_EQ(tcgetattr(s().master_fd(), &t), 0);
    EXPECT_TRUE(same_mode(t, fresh_pty_settings())) << "the terminal kept the program's settings";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyingEndingDeviceE2E,
                         ::testing::Values(EndingRow{"CtrlCMidDah", true, true},
                                           EndingRow{"CtrlCMidDahBehindAPaste", true, true, 512u << 10},
                                           EndingRow{"CtrlCMidMessage", true, false},
                                           EndingRow{"HangUpMidDah", false, true},
                                           EndingRow{"HangUpMidMessage", false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

struct PauseRow {
  const char* what;
  int stop_signal;  // SIGTSTP: released and given back; SIGSTOP: neither
  std::chrono::milliseconds stopped;
};

class KeyingPauseDeviceE2E : public KeyingDeviceE2E, public ::testing::WithParamInterface<PauseRow> {};

TEST_P(KeyingPauseDeviceE2E, KeyingGoesOnAfterAResumeWithNoShortElement) {
  const PauseRow& row = GetParam();
  enter_transmit();
  const int lines = 6;
  send_message(long_message(lines), 4);
  ASSERT_TRUE(wait_dtr(true)) << s().screen_dump();
  const int64_t event = monotonic_ns();
  s().send_signal(row.stop_signal);
  ASSERT_TRUE(poll_until([&] { return process_state(s().pid()) == 'T'; }, [] {}, 2s)) << "not stopped";
  termios t{};
  if (row.stop_signal == SIGTSTP) {
    expect_dropped_at_once(event, true);
    ASSERT_EQ(tcgetattr(s().master_fd(), &t), 0);
    EXPECT_TRUE(same_mode(t, fresh_pty_settings())) << "the terminal was not given back while stopped";
  }
  const uint32_t changes_stopped = wq_shim_load(&dev_.shim->out_count);
  std::this_thread::sleep_for(row.stopped);
  EXPECT_EQ(wq_shim_load(&dev_.shim->out_count), changes_stopped) << "the lines moved while stopped";
  const int64_t resumed = monotonic_ns();
  s().send_signal(SIGCONT);
  ASSERT_TRUE(wait_quiet()) << s().screen_dump();
  ASSERT_EQ(tcgetattr(s().master_fd(), &t), 0);
  EXPECT_TRUE(program_mode(t)) << "the terminal was not taken back";

  expect_no_short_elements_after(resumed);
  // The message went on to its end, less at most the mark cut by the stop.
  EXPECT_GE(marks(), static_cast<size_t>(lines * kMarksPerLine - 1));
  EXPECT_LE(marks(), static_cast<size_t>(lines * kMarksPerLine));
  // Redrawn after the resume: the transmit window's title is on the screen.
  EXPECT_TRUE(s().wait_screen_text("Transmit", 2000)) << s().screen_dump();
  s().type("}");
  EXPECT_EQ(s().wait_exit(), 1) << s().screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyingPauseDeviceE2E,
                         ::testing::Values(PauseRow{"TstpThenCont", SIGTSTP, 1000ms},
                                           PauseRow{"StopFor2sThenCont", SIGSTOP, 2000ms}),
                         [](const auto& info) { return std::string(info.param.what); });

// The calibration's tone (3 s here: a short pass length) is never cut short:
// a hang-up or Ctrl-C during it ends the program when it is over, before any
// result is shown or written, so the old "wavequiv.cfg" stands.
struct ToneRow {
  const char* what;
  bool ctrl_c;
};

// 30000 ticks of 993 passes of 100.71 ns, about the shortest pass taken (a
// tick of 0.1 ms): a tone of 3.0 s.
constexpr int64_t kShortToneNs = 30000LL * 993 * 10071 / 100;
class ShortToneDeviceE2E : public KeyingDeviceE2E {
 protected:
  void extra_env(std::vector<std::pair<std::string, std::string>>& env) override {
    env.emplace_back("WAVEQUIVER_PASS_NS", "100.71");
  }
  // With a configuration file of 993 already there, X from the start screen:
  // the calibration tone, begun at tone_start.
  void start_tone(int64_t& tone_start) {
    {
      std::ofstream cfg(s().cwd() + "/wavequiv.cfg", std::ios::binary);
      cfg << "993";
    }
    ASSERT_TRUE(s().wait_screen_text("Select A, or X.")) << s().screen_dump();
    s().type("x");
    ASSERT_TRUE(s().wait_screen_text("This tone will last for 30 seconds.")) << s().screen_dump();
    tone_start = monotonic_ns();
  }
};

class KeyingToneDeviceE2E : public ShortToneDeviceE2E, public ::testing::WithParamInterface<ToneRow> {};

TEST_P(KeyingToneDeviceE2E, EndsWhenTheToneEndsAndKeepsTheOldFile) {
  const ToneRow& row = GetParam();
  int64_t tone_start = 0;
  ASSERT_NO_FATAL_FAILURE(start_tone(tone_start));
  std::this_thread::sleep_for(300ms);
  const int64_t event = break_in(row.ctrl_c);
  ASSERT_EQ(s().wait_exit(10000), 1) << s().screen_dump();
  const int64_t ended = monotonic_ns();
  EXPECT_GE(ended - tone_start, kShortToneNs - 100'000'000) << "the tone was cut short";
  EXPECT_GT(ended - event, kShortToneNs - 600'000'000) << "ended long before the tone's end";
  std::ifstream cfg(s().cwd() + "/wavequiv.cfg", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "993");
  EXPECT_EQ(s().raw_output().find("Timing is"), std::string::npos) << "results shown after the break";
  EXPECT_EQ(wq_shim_load(&dev_.shim->lines) & TIOCM_DTR, 0u);
  EXPECT_TRUE(dtr_edges(dev_).empty()) << "the tone keyed the transmitter";
}

INSTANTIATE_TEST_SUITE_P(Rows, KeyingToneDeviceE2E, ::testing::Values(ToneRow{"HangUp", false}, ToneRow{"CtrlC", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// A stop during the tone would be measured as tone: it waits for the tone's
// end, and the value written after the continue is the tone's alone.
class KeyingToneStopDeviceE2E : public ShortToneDeviceE2E {};

TEST_F(KeyingToneStopDeviceE2E, CtrlZDuringTheToneStopsWhenItEndsAndTheResultIsTheTones) {
  int64_t tone_start = 0;
  ASSERT_NO_FATAL_FAILURE(start_tone(tone_start));
  std::this_thread::sleep_for(300ms);
  s().type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(poll_until([&] { return process_state(s().pid()) == 'T'; }, [&] { s().pump(); }, 5s)) << "never stopped";
  const int64_t stopped = monotonic_ns();
  EXPECT_GE(stopped - tone_start, kShortToneNs - 100'000'000) << "stopped in the middle of the tone";
  std::this_thread::sleep_for(1s);
  s().send_signal(SIGCONT);
  ASSERT_EQ(s().wait_exit(5000), 1) << s().screen_dump();
  // The tone's 30000 ticks took kShortToneNs: 993 x 30000 ms / 3000.2 ms, about 9929.
  std::ifstream cfg(s().cwd() + "/wavequiv.cfg", std::ios::binary);
  const int written = std::stoi(std::string((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>()));
  EXPECT_NEAR(written, 993.0 * 30000.0 / (static_cast<double>(kShortToneNs) / 1e6), 200)
      << "the stop was measured as part of the tone";
}

}  // namespace
