// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/pc.h"
#include "platform/process/emergency.h"
#include "platform/process/line_latch.h"
#include "platform/process/process.h"
#include "platform/serial/rx_from_settings.h"
#include "platform/serial/sim_interface.h"
#include "platform/serial/vcd_reader.h"
#include "platform/sim_hooks.h"
#include "tests/support/test_machine.h"

namespace {

// Times are in nanoseconds throughout; these two scale milliseconds and microseconds to them.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kUs = 1'000;

// Returns an empty string if the file cannot be opened, so a missing recording shows up as a
// failed comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VcdRecord : public MachineTest {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wq_rec_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/session.vcd";
    MachineTest::SetUp();
  }
  void TearDown() override {
    MachineTest::TearDown();
    [[maybe_unused]] const int rc = std::system(("rm -rf '" + dir + "'").c_str());
  }
  void boot_recording(RxSetting rx) {
    MachineSettings s = test_settings();
    s.rx = rx;
    s.record_path = path;
    boot(s);
  }
  // Runs steps in a child process, on a machine of its own recording to path
  // with the signal handlers in place, then raises SIGTERM there; gives the
  // child's wait status (-1 when it could not be started or waited for).
  int status_after_sigterm(const std::function<void()>& steps) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      MachineSettings s = test_settings();
      s.record_path = path;
      install_machine(make_machine(s));
      emergency_install_signal_handlers();
      steps();
      raise(SIGTERM);
      _exit(0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
  // Reads the file back and checks its shape: our header, strictly rising
  // "#" times, only 0/1 values of the two wires.
  VcdFile read_back() {
    const std::string text = slurp(path);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> head;
    for (int i = 0; i < 11 && std::getline(lines, line); ++i) head.push_back(line);
    const std::vector<std::string> expected_head = {"$timescale 1us $end",
                                                    "$scope module wavequiver $end",
                                                    "$var wire 1 ! key $end",
                                                    "$var wire 1 \" rx $end",
                                                    "$upscope $end",
                                                    "$enddefinitions $end",
                                                    "#0",
                                                    "$dumpvars",
                                                    "0!",
                                                    "0\"",
                                                    "$end"};
    EXPECT_EQ(head, expected_head);
    long long last = 0;
    while (std::getline(lines, line)) {
      if (line[0] == '#') {
        const long long t = std::stoll(line.substr(1));
        EXPECT_GT(t, last) << line;
        last = t;
      } else {
        EXPECT_TRUE(line == "0!" || line == "1!" || line == "0\"" || line == "1\"") << line;
      }
    }
    VcdFile f;
    const auto err = vcd_parse(text, f);
    EXPECT_FALSE(err) << *err;
    return f;
  }
  const VcdWire& named(const VcdFile& f, const std::string& name) {
    for (const VcdWire& w : f.wires) {
      if (w.name == name) return w;
    }
    ADD_FAILURE() << "no wire " << name;
    static VcdWire none;
    return none;
  }
  // "EE" at 20 wpm from start, as the file holds it: marks [0, 60) and
  // [240, 300) ms, in whole microseconds.
  static std::vector<LineEdge> ee_edges(int64_t start) {
    return {{start / kUs * kUs, true},
            {(start + 60 * kMs) / kUs * kUs, false},
            {(start + 240 * kMs) / kUs * kUs, true},
            {(start + 300 * kMs) / kUs * kUs, false}};
  }
  std::string dir, path;
};

TEST_F(VcdRecord, KeyAndReceiveLineAtTheirTrueTimesInOrder) {
  // "EE" at 20 wpm: marks [0, 60) and [240, 300) ms from the first sample.
  boot_recording({RxSetting::Kind::text, 20, "EE", {}});
  m().clock.advance_ns(1'000'250);  // first sample at 1.00025 ms
  EXPECT_TRUE(port_read(0x3FE) & 0x80);
  const int64_t start = *sim_rx_start_ns();
  m().clock.advance_ns(30 * kMs);
  port_write(0x2EC, 1);            // key down at +30 ms
  m().clock.advance_ns(70 * kMs);  // the rx edge at +60 ms is not sampled yet
  port_write(0x2EC, 0);            // key up at +100 ms
  m().clock.advance_ns(177'777);
  EXPECT_FALSE(port_read(0x3FE) & 0x80);  // sampled well after the edges
  m().clock.advance_ns(400 * kMs);
  EXPECT_FALSE(port_read(0x3FE) & 0x80);
  const int64_t end = m().clock.now_ns();
  uninstall_machine();

  const VcdFile f = read_back();
  const std::vector<LineEdge> rx = ee_edges(start);
  EXPECT_EQ(named(f, "rx").edges, rx);
  const std::vector<LineEdge> key = {{(start + 30 * kMs) / kUs * kUs, true}, {(start + 100 * kMs) / kUs * kUs, false}};
  EXPECT_EQ(named(f, "key").edges, key);
  EXPECT_EQ(f.end_ns, end / kUs * kUs);  // the final time, written at close
}

// Nobody looks at the receive line for 5 s: it starts playing at its first
// sample, and its edges are recorded at their true times, counted from that
// sample, though two of them go unsampled.
TEST_F(VcdRecord, AReceiveLineFirstSampledLateIsRecordedAtItsTrueTimes) {
  // "EE" at 20 wpm: marks [0, 60) and [240, 300) ms from the first sample.
  boot_recording({RxSetting::Kind::text, 20, "EE", {}});
  m().clock.advance_ns(5000 * kMs + 250'000);
  EXPECT_TRUE(port_read(0x3FE) & 0x80);
  const int64_t start = *sim_rx_start_ns();
  m().clock.advance_ns(30 * kMs);
  EXPECT_TRUE(port_read(0x3FE) & 0x80);  // inside the first mark
  m().clock.advance_ns(230 * kMs);
  EXPECT_TRUE(port_read(0x3FE) & 0x80);  // inside the second, past two edges unsampled
  m().clock.advance_ns(400 * kMs);
  EXPECT_FALSE(port_read(0x3FE) & 0x80);
  uninstall_machine();

  const VcdFile f = read_back();
  const std::vector<LineEdge> rx = ee_edges(start);
  EXPECT_EQ(named(f, "rx").edges, rx);
}

TEST_F(VcdRecord, ClosingDropsAKeyLeftDown) {
  boot_recording({RxSetting::Kind::idle, 0, {}, {}});
  m().clock.advance_ns(5 * kMs);
  port_write(0x2EC, 1);
  m().clock.advance_ns(7 * kMs);
  // The key is still down here. Closing must write the release at the current time, 5 + 7 = 12 ms,
  // so a replay does not end with an endless mark.
  uninstall_machine();
  const VcdFile f = read_back();
  const std::vector<LineEdge> key = {{5 * kMs, true}, {12 * kMs, false}};
  EXPECT_EQ(named(f, "key").edges, key);
  // An idle receive line is still declared in the file, but has no changes.
  EXPECT_TRUE(named(f, "rx").edges.empty());
  EXPECT_TRUE(slurp(path).ends_with("#5000\n1!\n#12000\n0!\n")) << slurp(path);
}

TEST_F(VcdRecord, EachChangeReachesTheFileWhileTheMachineRuns) {
  boot_recording({RxSetting::Kind::idle, 0, {}, {}});
  m().clock.advance_ns(2 * kMs);
  port_write(0x2EC, 1);
  // The machine is still running: the change waits in no buffer of the
  // program's but the writer's queue, which its thread empties at once.
  std::string text;
  for (int i = 0; i < 1000 && !(text = slurp(path)).ends_with("1!\n"); ++i) usleep(10'000);
  EXPECT_TRUE(text.ends_with("$end\n#2000\n1!\n")) << text;
}

TEST_F(VcdRecord, EmergencyReleaseWritesTheKeyDrop) {
  boot_recording({RxSetting::Kind::idle, 0, {}, {}});
  m().clock.advance_ns(2 * kMs);
  port_write(0x2EC, 1);
  m().clock.advance_ns(3 * kMs);
  // Releases the key without taking the machine down, so the drop is stamped with the clock at
  // that moment, 5 ms. The second call must add nothing.
  sim_emergency_release();
  sim_emergency_release();  // once only
  const std::string text = slurp(path);
  EXPECT_TRUE(text.ends_with("0\"\n$end\n#2000\n1!\n#5000\n0!\n")) << text;
  VcdFile f;
  ASSERT_FALSE(vcd_parse(text, f));
  const std::vector<LineEdge> key = {{2 * kMs, true}, {5 * kMs, false}};
  // The header declares key before rx, so wire 0 is the key.
  EXPECT_EQ(f.wires[0].edges, key);
}

TEST_F(VcdRecord, OwnSendingReplaysAsReception) {
  boot_recording({RxSetting::Kind::idle, 0, {}, {}});
  for (int i = 0; i < 3; ++i) {
    port_write(0x2EC, 1);
    // The three marks wait 60, 180 and 300, so a lost or swapped edge cannot give the same list.
    tick_wait(static_cast<uint16_t>(60 + 120 * i), 993);
    port_write(0x2EC, 0);
    tick_wait(60, 993);
  }
  // The exact edges are copied while the machine is still installed, then cut to whole
  // microseconds, the resolution of the file.
  std::vector<LineEdge> sent = sim_key_edges();
  uninstall_machine();
  for (LineEdge& e : sent) e.at_ns = e.at_ns / kUs * kUs;

  // The file just written becomes the receive source, closing the circle from sending to
  // reception.
  auto replay = make_rx_source({RxSetting::Kind::vcd, 0, {}, path});
  std::vector<LineEdge> heard;
  // The search finds edges strictly after the given time, so it starts at -1 to include one at
  // time 0.
  for (auto t = replay->next_edge_after(-1); t; t = replay->next_edge_after(*t)) {
    heard.push_back({*t, replay->level_at(*t)});
  }
  EXPECT_EQ(heard, sent);
}

TEST_F(VcdRecord, RecordedReceptionReplaysToTheSameEdges) {
  boot_recording({RxSetting::Kind::text, 25, "CQ", {}});
  // Polls the line often enough, over the whole message, to have its edges recorded as a program
  // listening to it would.
  for (int i = 0; i < 2000; ++i) {
    (void)port_read(0x3FE);
    tick_wait(1, 1489);
  }
  uninstall_machine();
  auto original = make_rx_source({RxSetting::Kind::text, 25, "CQ", {}});
  auto replay = make_rx_source({RxSetting::Kind::vcd, 0, {}, path});
  // Counted so that the comparison cannot pass with no edges at all: C and Q have four marks each,
  // and each mark has two edges.
  int edges = 0;
  for (auto t = original->next_edge_after(-1); t; t = original->next_edge_after(*t), ++edges) {
    // The first sample was at time 0, so source and file times agree (to the us).
    EXPECT_EQ(replay->next_edge_after(*t / kUs * kUs - 1), *t / kUs * kUs);
    EXPECT_EQ(replay->level_at(*t / kUs * kUs), original->level_at(*t));
  }
  EXPECT_EQ(edges, 2 * 8);  // -.-. --.-
}

TEST_F(VcdRecord, FatalSignalLeavesTheKeyDroppedInTheFile) {
  const int status = status_after_sigterm([] {
    machine().clock.advance_ns(3 * kMs);
    port_write(0x2EC, 1);
    machine().clock.advance_ns(4 * kMs);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string text = slurp(path);
  EXPECT_TRUE(text.ends_with("#3000\n1!\n#7000\n0!\n")) << text;
}

// The key wire is the line as the latch leaves it: a drop (a stop, a
// hang-up, a break) at the latch's own time, the key back up when the latch
// lets go while the program still keys, and nothing while it holds.
TEST_F(VcdRecord, TheKeyWireFollowsTheLineLatch) {
  boot_recording({RxSetting::Kind::idle, 0, {}, {}});
  m().clock.advance_ns(2 * kMs);
  port_write(0x2EC, 1);
  m().clock.advance_ns(3 * kMs);
  line_latch_engage();  // mid key-down: a stop
  m().clock.advance_ns(10 * kMs);
  line_latch_clear();  // resumed: the line goes back as the program has it
  m().clock.advance_ns(2 * kMs);
  port_write(0x2EC, 0);
  m().clock.advance_ns(1 * kMs);
  line_latch_engage();  // with the key up: nothing to drop
  m().clock.advance_ns(1 * kMs);
  port_write(0x2EC, 1);  // held off
  m().clock.advance_ns(2 * kMs);
  line_latch_clear();
  m().clock.advance_ns(1 * kMs);
  port_write(0x2EC, 0);
  m().clock.advance_ns(1 * kMs);
  line_latch_engage();  // a break mid-space, then the end
  m().clock.advance_ns(1 * kMs);
  port_write(0x2EC, 1);
  m().clock.advance_ns(2 * kMs);
  uninstall_machine();
  const VcdFile f = read_back();
  const std::vector<LineEdge> key = {{2 * kMs, true},   {5 * kMs, false}, {15 * kMs, true},
                                     {17 * kMs, false}, {21 * kMs, true}, {22 * kMs, false}};
  EXPECT_EQ(named(f, "key").edges, key);
  EXPECT_EQ(f.end_ns, 26 * kMs);
}

// A death by signal leaves the key's drop (at the latch's time, when a stop
// came first) and the final time.
TEST_F(VcdRecord, AFatalSignalLeavesTheDropAndTheFinalTime) {
  struct Row {
    bool latch_first;   // a stop drops the key at 5 ms, before the signal
    bool key_up_first;  // the key went up at 4 ms
    const char* tail;
  };
  const Row rows[] = {
      {false, false, "#3000\n1!\n#9000\n0!\n"},
      {true, false, "#3000\n1!\n#5000\n0!\n#9000\n"},
      {false, true, "#3000\n1!\n#4000\n0!\n#9000\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    const int status = status_after_sigterm([&row] {
      machine().clock.advance_ns(3 * kMs);
      port_write(0x2EC, 1);
      machine().clock.advance_ns(1 * kMs);
      if (row.key_up_first) port_write(0x2EC, 0);
      machine().clock.advance_ns(1 * kMs);
      if (row.latch_first) line_latch_engage();
      machine().clock.advance_ns(4 * kMs);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string text = slurp(path);
    EXPECT_TRUE(text.ends_with(row.tail)) << text;
  }
}

// The file-size limit (SIGXFSZ ignored, as the program has it) stops the
// recording part way through a change: the file is cut back to the change
// before, still reads, and one line after exit says so. The program goes on.
TEST_F(VcdRecord, AFailedWriteEndsTheRecordingAtItsLastWholeChangeWithOneLine) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Booted in the child: the recording's writer is a thread of this process.
    MachineSettings s = test_settings();
    s.record_path = path;
    install_machine(make_machine(s));
    const size_t header = slurp(path).size();
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit_bytes = header + 40;  // four changes of 9 bytes, and part of the fifth
    const struct rlimit limit = {limit_bytes, limit_bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(20);
    take_exit_notes();
    for (int i = 1; i <= 8; ++i) {
      machine().clock.advance_ns(kMs);
      port_write(0x2EC, static_cast<uint8_t>(i % 2));
    }
    uninstall_machine();
    const std::vector<std::string> expected = {"wavequiver: WAVEQUIVER_RECORD=" + path +
                                               ": the recording stopped at 0.005 s interface time: File too large; "
                                               "the file holds the changes up to then"};
    _exit(take_exit_notes() == expected ? 0 : 21);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = slurp(path);
  const size_t header = text.find("$end\n#1000\n") + 5;
  EXPECT_EQ(text.size(), header + 36);
  EXPECT_TRUE(text.ends_with("#3000\n1!\n#4000\n0!\n")) << text;
  VcdFile f;
  ASSERT_FALSE(vcd_parse(text, f));
  const std::vector<LineEdge> key = {{1 * kMs, true}, {2 * kMs, false}, {3 * kMs, true}, {4 * kMs, false}};
  EXPECT_EQ(f.wires[0].edges, key);
}

TEST(VcdRecordSetting, UncreatableFileIsRefusedNamingTheVariable) {
  MachineSettings s = test_settings();
  s.record_path = "/nonexistent-dir/x.vcd";
  try {
    // The file is created while the machine is being made, so a bad path is reported before
    // anything is installed.
    make_machine(s);
    FAIL() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.message, "WAVEQUIVER_RECORD=/nonexistent-dir/x.vcd: cannot create it: No such file or directory");
  }
}

}  // namespace
