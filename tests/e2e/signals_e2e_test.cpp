// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary ended by a signal in the middle of a long key-down (a dah at
// 5 wpm, 720 ms): the key line is dropped at once, before the process ends, on the
// simulated interface (the recording ends with the key up) and on a host
// device (DTR down), and the terminal gets its settings back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"
#include "tests/support/private_alsa.h"

namespace {

struct KeyChange {
  int64_t at_us;
  bool down;
};

// The key wire's changes in a recording (id '!'), after the initial dump.
std::vector<KeyChange> key_changes(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int64_t now = 0;
  bool in_dump = false;
  std::vector<KeyChange> out;
  while (std::getline(in, line)) {
    if (line == "$dumpvars") in_dump = true;
    if (line == "$end") in_dump = false;
    if (!line.empty() && line[0] == '#') now = std::stoll(line.substr(1));
    if (!in_dump && line.size() == 2 && line[1] == '!') out.push_back({now, line[0] == '1'});
  }
  return out;
}

struct Ending {
  int sig;
  int status;      // exit status as the harness gives it (128 + signal when killed)
  bool immediate;  // the key drops at once, not at the end of the dah
};

const std::vector<Ending> kEndings = {
    {SIGTERM, 128 + SIGTERM, true},
    {SIGINT, 1, true},               // the break: an orderly end, at once
    {SIGSEGV, 128 + SIGSEGV, true},  // a fatal signal, sent with kill
    {SIGUSR1, 128 + SIGUSR1, true},  // any other signal that ends a process by default
    {SIGHUP, 1, true},               // the terminal is gone: an orderly end, at once
};

class SignalsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // the SIGSEGV run leaves no core file
  }

  // Start screen, A, then ']' opens the port dialog (no port yet) and the
  // speed dialog: COM1, 5 wpm. Then 'T': one dah of 720 ms.
  static void start_long_dah(TermSession& s) {
    ASSERT_NO_FATAL_FAILURE(start_on_port_at(s, 1, 5));
    s.type("t");
  }

  static void expect_terminal_restored(const TermSession& s, const termios& running) {
    termios after{};
    ASSERT_EQ(tcgetattr(s.master_fd(), &after), 0);
    EXPECT_FALSE(same_mode(running, fresh_pty_settings())) << "the program never took the terminal";
    EXPECT_TRUE(same_mode(after, fresh_pty_settings())) << "the terminal was left in the program's mode";
  }
};

TEST_F(SignalsE2E, SimulatedKeyLineIsDroppedAndRecordedOnEveryWayOut) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(strsignal(e.sig));
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}, {"WAVEQUIVER_RECORD", "rec.vcd"}};
    TermSession s(o);
    start_long_dah(s);
    const std::string vcd = s.cwd() + "/rec.vcd";
    ASSERT_TRUE(poll_until([&] { return !key_changes(vcd).empty(); }, [&] { s.pump(); })) << s.screen_dump();
    termios running{};
    ASSERT_EQ(tcgetattr(s.master_fd(), &running), 0);
    s.send_signal(e.sig);
    EXPECT_EQ(s.wait_exit(), e.status) << s.screen_dump();

    const std::vector<KeyChange> changes = key_changes(vcd);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].down);
    EXPECT_FALSE(changes[1].down) << "the recording ends with the key down";
    const int64_t mark_us = changes[1].at_us - changes[0].at_us;
    if (e.immediate) {
      EXPECT_LT(mark_us, 700'000) << "the key was dropped only at the end of the dah";
    } else {
      EXPECT_GE(mark_us, 719'000);
    }
    expect_terminal_restored(s, running);
  }
}

TEST_F(SignalsE2E, HostDeviceDtrIsDroppedOnEveryWayOut) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(strsignal(e.sig));
    ShimDevice dev;
    ASSERT_TRUE(dev.ok());
    termios device_before{};
    ASSERT_EQ(tcgetattr(dev.master, &device_before), 0);
    TermSession::Options o;
    o.env = dev.keying_env();
    TermSession s(o);
    start_long_dah(s);
    ASSERT_TRUE(poll_until([&] { return dev.dtr(); }, [&] { s.pump(); })) << s.screen_dump();
    termios running{};
    ASSERT_EQ(tcgetattr(s.master_fd(), &running), 0);
    s.send_signal(e.sig);
    EXPECT_EQ(s.wait_exit(), e.status) << s.screen_dump();

    EXPECT_FALSE(dev.dtr()) << "left keyed";
    EXPECT_EQ(dev.lines() & TIOCM_RTS, 0u);
    // The shim's log: off at open, up for the dah, down.
    const uint32_t n = wq_shim_load(&dev.shim->out_count);
    ASSERT_GE(n, 2u);
    const wq_shim_change& up = dev.shim->out_log[n - 2];
    const wq_shim_change& down = dev.shim->out_log[n - 1];
    EXPECT_EQ(up.lines & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR));
    EXPECT_EQ(down.lines & WQ_SHIM_OUTPUTS, 0u);
    const int64_t mark_us = (down.mono_ns - up.mono_ns) / 1000;
    if (e.immediate) {
      EXPECT_LT(mark_us, 700'000) << "DTR was dropped only at the end of the dah";
    } else {
      EXPECT_GE(mark_us, 715'000);
    }
    termios device_after{};
    ASSERT_EQ(tcgetattr(dev.master, &device_after), 0);
    EXPECT_TRUE(same_mode(device_after, device_before)) << "the device kept the program's settings";
    expect_terminal_restored(s, running);
  }
}

// The terminal's output stopped (the operator's Ctrl-S in a terminal that
// honours it, or one that stopped reading), with a line to tell after the
// end (the side tone that found no sound device): a break, a hang-up or a
// signal releases the key at once and ends the program within its bound
// for the last output, with the terminal's settings back, while the output
// stays stopped. What the terminal does not take by then is dropped.
TEST_F(SignalsE2E, AnEndWithTheTerminalsOutputStoppedWaitsOnNothing) {
  struct Way {
    const char* name;
    int sig;  // 0: Ctrl-C typed
    int status;
  };
  // No sound device, so a note waits for after exit.
  const std::filesystem::path alsa =
      std::filesystem::temp_directory_path() / ("wq_signals_alsa_" + std::to_string(::getpid()));
  const std::string no_device = write_private_alsa(alsa, {});
  for (const Way& way : {Way{"Ctrl-C", 0, 1}, Way{"SIGHUP", SIGHUP, 1}, Way{"SIGTERM", SIGTERM, 128 + SIGTERM}}) {
    SCOPED_TRACE(way.name);
    ShimDevice dev;
    ASSERT_TRUE(dev.ok());
    TermSession::Options o;
    o.env = dev.env();
    o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "auto"},
                               {"ALSA_CONFIG_PATH", no_device},
                               {"WAVEQUIVER_SIDETONE", "700"},
                               {"WAVEQUIVER_RX", "idle"},
                               {"WAVEQUIVER_COM4", dev.slave},
                               {"WAVEQUIVER_COM1", "sim"}});
    TermSession s(o);
    start_long_dah(s);
    ASSERT_TRUE(poll_until([&] { return dev.dtr(); }, [&] { s.pump(); })) << s.screen_dump();
    termios running{};
    ASSERT_EQ(tcgetattr(s.master_fd(), &running), 0);
    const int terminal = open(ptsname(s.master_fd()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(tcflow(terminal, TCOOFF), 0);
    if (way.sig == 0) {
      s.type("\x03");
    } else {
      s.send_signal(way.sig);
    }
    // The bound is a second; this wait is many times that, so only a
    // program that waits for the terminal fails it.
    const auto ended = s.wait_exit(20000);
    EXPECT_FALSE(dev.dtr()) << "left keyed";
    const uint32_t n = wq_shim_load(&dev.shim->out_count);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(dev.shim->out_log[n - 1].lines & WQ_SHIM_OUTPUTS, 0u);
    EXPECT_LT((dev.shim->out_log[n - 1].mono_ns - dev.shim->out_log[n - 2].mono_ns) / 1000, 700'000)
        << "DTR was dropped only at the end of the dah";
    EXPECT_EQ(ended, way.status) << "the program waited on the stopped terminal";
    expect_terminal_restored(s, running);
    tcflow(terminal, TCOON);
    close(terminal);
  }
  std::filesystem::remove_all(alsa);
}

// The side tone rendered into a WAV file: on every way out its header counts
// exactly the samples on disk.
TEST_F(SignalsE2E, TheWavFileHeaderMatchesItsSamplesOnEveryWayOut) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(strsignal(e.sig));
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", "tone.wav"}, {"WAVEQUIVER_RX", "idle"}};
    TermSession s(o);
    start_long_dah(s);
    // Over a second of sound, so the header has been patched once at least.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    s.send_signal(e.sig);
    EXPECT_EQ(s.wait_exit(), e.status) << s.screen_dump();
    std::ifstream in(s.cwd() + "/tone.wav", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u);
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
      return v;
    };
    EXPECT_GT(bytes.size(), 44u + 96000u) << "less than a second of sound";
    EXPECT_EQ(u32(40), bytes.size() - 44) << "data size";
    EXPECT_EQ(u32(4), bytes.size() - 8) << "RIFF size";
  }
}

}  // namespace
