// SPDX-License-Identifier: GPL-3.0-or-later
// PTT on the key port's RTS, on a host device (a pty given modem lines by the
// shim, both lines read back from the shim's log of the program's changes):
// RTS goes up a lead before the first element and down a tail after the
// last, keying that resumes inside the tail keeps it up, and every stop drops
// it with the key at once. Throughout, the key is never down unless PTT has
// been up for its whole lead: on the device's lines, and in the recording's
// key and ptt wires, which say the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/monotonic.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"
#include "tests/e2e/vcd_changes.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kMsNs = 1'000'000;
// "At once": both lines are down this soon after the event.
constexpr int64_t kAtOnceNs = 20 * kMsNs;
// A late host may start an element or end a tail later than asked, never sooner.
constexpr int64_t kLateNs = 250 * kMsNs;

struct Change {
  int64_t at_ns;  // CLOCK_MONOTONIC of the program's ioctl
  bool dtr, rts;
};

std::vector<Change> line_log(const ShimDevice& dev) {
  std::vector<Change> out;
  const uint32_t n = std::min<uint32_t>(wq_shim_load(&dev.shim->out_count), WQ_SHIM_LOG);
  for (uint32_t i = 0; i < n; ++i) {
    const wq_shim_change& c = dev.shim->out_log[i];
    if (!wq_shim_load(&c.written)) break;
    out.push_back({c.mono_ns, (c.lines & TIOCM_DTR) != 0, (c.lines & TIOCM_RTS) != 0});
  }
  return out;
}

// The recording's key and ptt wires as the same log (times in whole microseconds).
std::vector<Change> recorded_log(const std::string& path) {
  std::vector<Change> out;
  Change now{0, false, false};
  for (const VcdChange& c : read_vcd_changes(path)) {
    if (c.id != '!' && c.id != '%') continue;
    now.at_ns = c.us * 1000;
    (c.id == '!' ? now.dtr : now.rts) = c.level;
    out.push_back(now);
  }
  return out;
}

// One spell of PTT: RTS up, the key's first and last edges under it, RTS down (0: not yet).
struct PttSpell {
  int64_t rts_up = 0, first_key = 0, last_release = 0, rts_down = 0;
  int marks = 0;
};

// The spells of the log, checking as it goes that the key is down only under
// a PTT that has been up for lead_ns.
std::vector<PttSpell> ptt_spells(const std::vector<Change>& log, int64_t lead_ns) {
  std::vector<PttSpell> spells;
  bool dtr = false, rts = false;
  for (const Change& c : log) {
    if (c.rts && !rts) spells.push_back({c.at_ns});
    if (c.dtr && !dtr) {
      EXPECT_TRUE(c.rts) << "keyed with PTT down at " << c.at_ns;
      if (!spells.empty()) {
        PttSpell& s = spells.back();
        EXPECT_GE(c.at_ns - s.rts_up, lead_ns) << "keyed " << (c.at_ns - s.rts_up) / 1000 << " us into the lead";
        if (s.marks++ == 0) s.first_key = c.at_ns;
      }
    }
    if (!c.dtr && dtr && !spells.empty()) spells.back().last_release = c.at_ns;
    if (!c.rts && rts && !spells.empty()) {
      EXPECT_FALSE(c.dtr) << "PTT dropped under a key still down";
      spells.back().rts_down = c.at_ns;
    }
    dtr = c.dtr;
    rts = c.rts;
  }
  return spells;
}

class PttDevice {
 public:
  PttDevice(int lead_ms, int tail_ms) : lead_ns(lead_ms * kMsNs), tail_ns(tail_ms * kMsNs) {
    TermSession::Options o;
    o.env = dev.env();
    o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "none"},
                               {"WAVEQUIVER_RX", "idle"},
                               {"WAVEQUIVER_COM4", dev.slave},
                               {"WAVEQUIVER_PTT", "rts"},
                               {"WAVEQUIVER_PTT_LEAD_MS", std::to_string(lead_ms)},
                               {"WAVEQUIVER_PTT_TAIL_MS", std::to_string(tail_ms)},
                               {"WAVEQUIVER_RECORD", "ptt.vcd"}});
    s = std::make_unique<TermSession>(o);
  }

  // Transceive mode at wpm, receiving on the device's quiet carrier: keys typed now are sent.
  void enter_transmit(int wpm) { start_on_port_at(*s, 4, wpm); }
  bool wait_lines(bool dtr, bool rts, std::chrono::milliseconds timeout = 10s) {
    return poll_until(
        [&] {
          const uint32_t l = dev.lines();
          return ((l & TIOCM_DTR) != 0) == dtr && ((l & TIOCM_RTS) != 0) == rts;
        },
        [&] { s->pump(); }, timeout);
  }

  std::vector<Change> recorded() const { return recorded_log(s->cwd() + "/ptt.vcd"); }

  ShimDevice dev;
  const int64_t lead_ns, tail_ns;
  std::unique_ptr<TermSession> s;
};

struct SpellRow {
  const char* what;
  int lead_ms, tail_ms;
  const char* typed;
  std::vector<int> marks;  // per spell of PTT
};

class PttSpellDeviceE2E : public ::testing::TestWithParam<SpellRow> {};

TEST_P(PttSpellDeviceE2E, PttLeadsTheFirstElementAndTrailsTheLast) {
  const SpellRow& row = GetParam();
  PttDevice p(row.lead_ms, row.tail_ms);
  ASSERT_TRUE(p.dev.ok());
  ASSERT_NO_FATAL_FAILURE(p.enter_transmit(25));
  ASSERT_TRUE(p.wait_lines(false, false));
  p.s->type(row.typed);
  // Sent, and PTT down again after its tail.
  size_t marks = 0;
  for (int m : row.marks) marks += static_cast<size_t>(m);
  ASSERT_TRUE(poll_until(
      [&] {
        const auto spells = ptt_spells(line_log(p.dev), p.lead_ns);
        size_t keyed = 0;
        for (const PttSpell& s : spells) keyed += static_cast<size_t>(s.marks);
        return keyed == marks && !spells.empty() && spells.back().rts_down != 0;
      },
      [&] { p.s->pump(); }, 20s))
      << p.s->screen_dump();

  const std::vector<PttSpell> spells = ptt_spells(line_log(p.dev), p.lead_ns);
  ASSERT_EQ(spells.size(), row.marks.size());
  for (size_t i = 0; i < spells.size(); ++i) {
    SCOPED_TRACE("spell " + std::to_string(i));
    const PttSpell& s = spells[i];
    EXPECT_EQ(s.marks, row.marks[i]);
    const int64_t lead = s.first_key - s.rts_up, tail = s.rts_down - s.last_release;
    std::printf("    lead %.3f ms, tail %.3f ms\n", static_cast<double>(lead) / 1e6, static_cast<double>(tail) / 1e6);
    EXPECT_GE(lead, p.lead_ns);
    EXPECT_LT(lead, p.lead_ns + kLateNs);
    // The key-up's time is taken just before its ioctl: the tail counts from there.
    EXPECT_GE(tail, p.tail_ns - kMsNs);
    EXPECT_LT(tail, p.tail_ns + kLateNs);
  }
  p.s->type("}");
  EXPECT_EQ(p.s->wait_exit(), 1) << p.s->screen_dump();

  // The recording holds the same spells, each lead and tail as the device saw it.
  SCOPED_TRACE("the recording");
  const std::vector<PttSpell> recorded = ptt_spells(p.recorded(), p.lead_ns - 1000);
  ASSERT_EQ(recorded.size(), spells.size());
  for (size_t i = 0; i < spells.size(); ++i) {
    SCOPED_TRACE("spell " + std::to_string(i));
    EXPECT_EQ(recorded[i].marks, spells[i].marks);
    const auto near = [](int64_t recorded_ns, int64_t device_ns) {
      return std::llabs(recorded_ns - device_ns) < kMsNs;
    };
    EXPECT_TRUE(near(recorded[i].first_key - recorded[i].rts_up, spells[i].first_key - spells[i].rts_up));
    EXPECT_TRUE(near(recorded[i].rts_down - recorded[i].last_release, spells[i].rts_down - spells[i].last_release));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PttSpellDeviceE2E,
                         ::testing::Values(SpellRow{"OneLetter", 50, 300, "e", {1}},
                                           // The second E asks inside the first one's tail: no new lead.
                                           SpellRow{"ALetterInsideTheTail", 50, 300, "ee", {2}},
                                           // No tail: PTT drops after each letter and comes up with a new lead.
                                           SpellRow{"NoTail", 30, 0, "ee", {1, 1}},
                                           // A tail shorter than a dit never drops PTT inside a letter.
                                           SpellRow{"ATailShorterThanADit", 30, 10, "h", {4}},
                                           SpellRow{"ALongLead", 400, 100, "t", {1}}),
                         [](const auto& info) { return std::string(info.param.what); });

// Every stop drops PTT with the key, at once: both lines go down together.
struct StopRow {
  const char* what;
  int signal;        // sent to the program, or 0
  const char* keys;  // typed instead
  int exit_status;   // -1: the program goes on
};

// Quitting in the tail: PTT goes down as the program ends, not a tail later.
TEST(PttQuitDeviceE2E, QuittingInTheTailDropsPttAsTheProgramEnds) {
  PttDevice p(50, 2000);
  ASSERT_TRUE(p.dev.ok());
  ASSERT_NO_FATAL_FAILURE(p.enter_transmit(25));
  p.s->type("e}");
  EXPECT_EQ(p.s->wait_exit(), 1) << p.s->screen_dump();
  const auto spells = ptt_spells(line_log(p.dev), p.lead_ns);
  ASSERT_EQ(spells.size(), 1u);
  ASSERT_NE(spells[0].rts_down, 0);
  EXPECT_LT(spells[0].rts_down - spells[0].last_release, p.tail_ns / 2) << "PTT waited out its tail";
  EXPECT_EQ(p.dev.lines() & (TIOCM_DTR | TIOCM_RTS), 0u);
}

class PttStopDeviceE2E : public ::testing::TestWithParam<StopRow> {};

TEST_P(PttStopDeviceE2E, PttDropsWithTheKeyAtOnce) {
  const StopRow& row = GetParam();
  PttDevice p(50, 300);
  ASSERT_TRUE(p.dev.ok());
  ASSERT_NO_FATAL_FAILURE(p.enter_transmit(5));
  p.s->type("t");  // one dah of 720 ms
  ASSERT_TRUE(p.wait_lines(true, true)) << p.s->screen_dump();
  const int64_t event = monotonic_ns();
  if (row.signal) p.s->send_signal(row.signal);
  if (row.keys) p.s->type(row.keys);
  ASSERT_TRUE(p.wait_lines(false, false, 2s)) << p.s->screen_dump();
  const std::vector<Change> log = line_log(p.dev);
  ASSERT_FALSE(log.empty());
  // The first change after the event takes both lines down at once.
  size_t i = 0;
  while (i < log.size() && log[i].at_ns < event) ++i;
  ASSERT_LT(i, log.size());
  EXPECT_FALSE(log[i].dtr);
  EXPECT_FALSE(log[i].rts) << "the key went before PTT";
  EXPECT_LT(log[i].at_ns - event, kAtOnceNs) << "dropped " << (log[i].at_ns - event) / 1000 << " us after";
  if (row.exit_status >= 0) {
    EXPECT_EQ(p.s->wait_exit(2000), row.exit_status) << p.s->screen_dump();
  } else {
    // Stopped: nothing moves until the continue; then the next letter gets a lead of its own.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(line_log(p.dev).size(), log.size()) << "the lines moved while stopped";
    p.s->send_signal(SIGCONT);
    p.s->type("e");
    ASSERT_TRUE(poll_until(
        [&] {
          const auto spells = ptt_spells(line_log(p.dev), p.lead_ns);
          return spells.size() == 2 && spells.back().rts_down != 0;
        },
        [&] { p.s->pump(); }, 10s))
        << p.s->screen_dump();
    const auto spells = ptt_spells(line_log(p.dev), p.lead_ns);
    EXPECT_EQ(spells.back().marks, 1);
    p.s->type("}");
    EXPECT_EQ(p.s->wait_exit(), 1) << p.s->screen_dump();
  }
  ptt_spells(line_log(p.dev), p.lead_ns);  // the key only ever under PTT
  // The recording: both wires down together at the stop, the key only ever under PTT.
  const std::vector<Change> rec = p.recorded();
  SCOPED_TRACE("the recording");
  ptt_spells(rec, p.lead_ns - 1000);
  ASSERT_FALSE(rec.empty());
  EXPECT_FALSE(rec.back().dtr);
  EXPECT_FALSE(rec.back().rts);
  // The first spell is the dah the stop cut: PTT went down with its key.
  const std::vector<PttSpell> rec_spells = ptt_spells(rec, p.lead_ns - 1000);
  ASSERT_FALSE(rec_spells.empty());
  EXPECT_GE(rec_spells[0].rts_down, rec_spells[0].last_release);
  EXPECT_LT(rec_spells[0].rts_down - rec_spells[0].last_release, kAtOnceNs) << "PTT went down well after the key";
}

INSTANTIATE_TEST_SUITE_P(Rows, PttStopDeviceE2E,
                         ::testing::Values(StopRow{"HangUp", SIGHUP, nullptr, 1}, StopRow{"CtrlC", 0, "\x03", 1},
                                           StopRow{"CtrlZ", 0, "\x1a", -1},
                                           StopRow{"FatalSignal", SIGTERM, nullptr, 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.what); });

// A device pulled out under PTT takes both lines with it: the recording shows
// PTT and the key down at the loss's own time, and nothing keyed after it.
TEST(PttLostDeviceE2E, ALostDeviceEndsPttAndTheKeyAtTheLoss) {
  PttDevice p(50, 300);
  ASSERT_TRUE(p.dev.ok());
  ASSERT_NO_FATAL_FAILURE(p.enter_transmit(5));
  p.s->type("t");  // one dah of 720 ms
  ASSERT_TRUE(p.wait_lines(true, true)) << p.s->screen_dump();
  const int64_t lost = monotonic_ns();
  wq_shim_fail(p.dev.shim, EIO);
  std::this_thread::sleep_for(1s);  // the dah is over
  p.s->type("e}");
  EXPECT_EQ(p.s->wait_exit(), 1) << p.s->screen_dump();

  const std::vector<Change> device = line_log(p.dev), rec = p.recorded();
  const auto first_key = [](const std::vector<Change>& log) {
    for (const Change& c : log)
      if (c.dtr) return c.at_ns;
    return int64_t{-1};
  };
  ASSERT_GE(first_key(device), 0);
  ASSERT_GE(first_key(rec), 0);
  const int64_t offset_ns = first_key(rec) - first_key(device);  // recording time - host time
  const std::vector<PttSpell> spells = ptt_spells(rec, p.lead_ns - 1000);
  ASSERT_EQ(spells.size(), 1u) << "keyed after the loss";
  EXPECT_EQ(spells[0].marks, 1);
  const int64_t loss_in_recording = lost + offset_ns;
  EXPECT_GE(spells[0].rts_down, loss_in_recording - 1000);
  EXPECT_LT(spells[0].rts_down - loss_in_recording, kAtOnceNs) << "PTT went down well after the loss";
  EXPECT_EQ(spells[0].last_release, spells[0].rts_down) << "the key went on after PTT";
}

}  // namespace
