// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that stop taking writes never hold the key: the real binary
// keys a message while its recording or its sound file is a FIFO whose
// reader stops reading part way through (the pipe full), on a host device
// (DTR read back through the shim) and on the simulated interface (the key
// line read back from the other output, a regular file). Every element keeps
// its length, Ctrl-C ends the program at once, and one line after exit says
// the file was given up. A FIFO with no reader, or an output that would block
// from the start, stops the program before the screen with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/shim_lines.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kDitNs = 48'340'000;  // 25 wpm
constexpr int64_t kEdgeSlackNs = 5'000'000;
// "EE TT" on each line: four marks a line.
constexpr int kLines = 5;
constexpr size_t kMarks = 4 * kLines;

struct TempDir {
  TempDir() {
    char t[] = "/tmp/wq_stall_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// A FIFO the test reads (its pipe made small) until it stalls it: then the
// reader stops reading and the pipe is filled, as a viewer that stopped
// reading leaves it.
struct StallingFifo {
  explicit StallingFifo(const std::string& p) : path(p) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0) fcntl(reader, F_SETPIPE_SZ, 4096);
  }
  ~StallingFifo() {
    if (filler >= 0) close(filler);
    if (reader >= 0) close(reader);
  }
  bool ok() const { return reader >= 0; }
  void drain() {
    char buf[4096];
    while (!stalled && read(reader, buf, sizeof buf) > 0) {
    }
  }
  void stall() {
    stalled = true;
    filler = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    const std::string junk(4096, 'x');
    while (write(filler, junk.data(), junk.size()) > 0) {
    }
  }
  std::string path;
  int reader = -1, filler = -1;
  bool stalled = false;
};

struct LineEdge {
  int64_t at_ns;
  bool up;
};

// The key wire's changes in a recording.
std::vector<LineEdge> vcd_key_edges(const std::string& path) {
  std::ifstream in(path);
  std::vector<LineEdge> out;
  int64_t now = 0;
  bool in_dump = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "$dumpvars") in_dump = true;
    if (line == "$end") in_dump = false;
    if (!line.empty() && line[0] == '#') now = std::stoll(line.substr(1)) * 1000;
    if (!in_dump && line.size() == 2 && line[1] == '!') out.push_back({now, line[0] == '1'});
  }
  return out;
}

// The side tone's marks in a sound file (16-bit mono, 48 kHz): a millisecond
// is keyed when it holds a sample above half the tone's level.
std::vector<LineEdge> wav_key_edges(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<LineEdge> out;
  bool up = false;
  for (size_t ms = 0; 44 + (ms + 1) * 96 <= bytes.size(); ++ms) {
    int peak = 0;
    for (size_t i = 0; i < 48; ++i) {
      const size_t at = 44 + (ms * 48 + i) * 2;
      const auto v = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    const bool now_up = peak > 32768 / 8;  // the side tone is a quarter of full scale
    if (now_up != up) out.push_back({static_cast<int64_t>(ms) * 1'000'000, now_up});
    up = now_up;
  }
  return out;
}

size_t marks_in(const std::vector<LineEdge>& edges) {
  size_t n = 0;
  for (const LineEdge& e : edges) n += e.up ? 1 : 0;
  return n;
}

struct StallRow {
  const char* name;
  const char* setting;  // the output that stalls
  bool device;          // COM4 a host device (else the simulated interface)
};

class StalledOutputE2E : public ::testing::TestWithParam<StallRow> {};

TEST_P(StalledOutputE2E, KeyingKeepsItsTimingAndCtrlCEndsTheProgramAtOnce) {
  const StallRow& row = GetParam();
  const bool recording_stalls = std::string(row.setting) == "WAVEQUIVER_RECORD";
  TempDir dir;
  StallingFifo fifo(dir.path + (recording_stalls ? "/live.vcd" : "/live.wav"));
  ASSERT_TRUE(fifo.ok());
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());

  // The key line is read back from the device, or else from the other
  // output, a regular file.
  const std::string other = dir.path + (recording_stalls ? "/tone.wav" : "/rec.vcd");
  TermSession::Options o;
  o.cwd = dir.path;
  if (row.device) o.env = dev.env();
  o.env.insert(o.env.end(), {{"WAVEQUIVER_RX", "idle"}, {"WAVEQUIVER_SIDETONE", "700"}, {row.setting, fifo.path}});
  if (recording_stalls) o.env.push_back({"WAVEQUIVER_AUDIO", row.device ? "none" : other});
  if (!recording_stalls && !row.device) o.env.push_back({"WAVEQUIVER_RECORD", other});
  if (row.device) o.env.push_back({"WAVEQUIVER_COM4", dev.slave});
  if (row.device) o.env.push_back({"WAVEQUIVER_COM1", "sim"});  // the receive port: an idle simulated line
  TermSession s(o);
  auto pump = [&] {
    s.pump();
    fifo.drain();
  };
  const bool from_sound = recording_stalls && !row.device;
  auto key_edges = [&] {
    if (row.device) {
      std::vector<LineEdge> out;
      for (const DtrEdge& e : dtr_edges(dev)) out.push_back({e.at_ns, e.up});
      return out;
    }
    return recording_stalls ? wav_key_edges(other) : vcd_key_edges(other);
  };

  ASSERT_TRUE(poll_until([&] { return s.screen_text().find("Select A, or X.") != std::string::npos; }, pump));
  s.type("a");
  ASSERT_TRUE(poll_until([&] { return s.screen_text().find("Speed = 25") != std::string::npos; }, pump));
  s.type("{");
  ASSERT_TRUE(
      poll_until([&] { return s.screen_text().find("Please specify Com port number") != std::string::npos; }, pump));
  s.type("1\r");
  {
    std::ofstream msg(dir.path + "/cq.msg", std::ios::binary);
    for (int i = 0; i < kLines; ++i) msg << "EE TT\r\n";
  }
  s.type("/");
  ASSERT_TRUE(poll_until([&] { return s.screen_text().find(" CQ DX ") != std::string::npos; }, pump));
  s.type(" ");
  // Part way into the message the reader stops.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_FALSE(poll_until([] { return false; }, pump, 1500ms));
  fifo.stall();
  const auto stalled = std::chrono::steady_clock::now();
  size_t seen = 0;
  ASSERT_TRUE(poll_until(
      [&] {
        // The other output's file is read a few times a second.
        if (std::chrono::steady_clock::now() - stalled < 200ms * static_cast<int>(seen + 1)) return false;
        ++seen;
        // The last mark over (a sound file is rendered up to the last
        // change: its last mark ends there once the file is finished).
        const auto edges = key_edges();
        return from_sound ? marks_in(edges) >= kMarks : edges.size() >= 2 * kMarks;
      },
      [&] { s.pump(); }, 30s))
      << "the message was not keyed to its end: " << marks_in(key_edges()) << " marks\n"
      << s.screen_dump();
  if (from_sound) {
    ASSERT_FALSE(poll_until([] { return false; }, [&] { s.pump(); }, 300ms));
  }
  const auto keyed = std::chrono::steady_clock::now();
  s.send_signal(SIGINT);
  const auto interrupted = std::chrono::steady_clock::now();
  ASSERT_EQ(s.wait_exit(5000), 1) << s.screen_dump();
  const double exit_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
  s.pump();

  const std::vector<LineEdge> edges = key_edges();
  EXPECT_EQ(marks_in(edges), kMarks);
  int64_t longest_mark_ns = 0;
  for (size_t i = 1; i < edges.size(); ++i) {
    const int64_t length = edges[i].at_ns - edges[i - 1].at_ns;
    if (edges[i - 1].up) longest_mark_ns = std::max(longest_mark_ns, length);
    EXPECT_GE(length, kDitNs - kEdgeSlackNs) << "edge " << i;
    const int64_t longest = edges[i - 1].up ? 3 * kDitNs : 7 * kDitNs;
    EXPECT_LE(length, longest + 20'000'000)
        << (edges[i - 1].up ? "key-down" : "key-up") << " of " << length / 1000 << " us, edge " << i;
  }
  std::printf(
      "    stalled %.1f s into the message, keyed to its end %.1f s later; longest key-down %.2f ms; "
      "Ctrl-C to exit %.2f s\n",
      std::chrono::duration<double>(stalled - sent).count(), std::chrono::duration<double>(keyed - stalled).count(),
      static_cast<double>(longest_mark_ns) / 1e6, exit_s);
  const std::string note = "wavequiver: " + std::string(row.setting) + "=" + fifo.path + ": the recording stopped at ";
  const size_t at = s.raw_output().find(note);
  ASSERT_NE(at, std::string::npos) << s.raw_output().substr(s.raw_output().size() > 400 ? s.raw_output().size() - 400
                                                                                        : 0);
  EXPECT_NE(s.raw_output().find("interface time: the file stopped taking writes; the file holds ", at),
            std::string::npos);
}

const StallRow kStallRows[] = {
    {"RecordingOnADevice", "WAVEQUIVER_RECORD", true},
    {"SoundFileOnADevice", "WAVEQUIVER_AUDIO", true},
    {"RecordingOnTheSimulatedInterface", "WAVEQUIVER_RECORD", false},
    {"SoundFileOnTheSimulatedInterface", "WAVEQUIVER_AUDIO", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, StalledOutputE2E, ::testing::ValuesIn(kStallRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Outputs that cannot be opened, or cannot take their first bytes, without
// waiting: one line naming the setting, exit 1, the screen never taken.
TEST(StalledOutputE2E, AnOutputThatWouldBlockFromTheStartStopsTheProgramWithOneLine) {
  enum class Kind { no_reader, full_pipe, stopped_terminal };
  struct Row {
    const char* setting;
    const char* file;
    Kind kind;
    const char* says;
  };
  const Row rows[] = {
      {"WAVEQUIVER_RECORD", "out.vcd", Kind::no_reader, "is a FIFO with no reader; "},
      {"WAVEQUIVER_AUDIO", "out.wav", Kind::no_reader, "is a FIFO with no reader; "},
      {"WAVEQUIVER_AUDIO", "out.wav", Kind::full_pipe, "cannot take writes without waiting "},
      {"WAVEQUIVER_RECORD", "", Kind::stopped_terminal, "cannot take writes without waiting "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.setting) + " " + std::to_string(static_cast<int>(row.kind)));
    TempDir dir;
    std::string path = dir.path + "/" + row.file;
    std::optional<StallingFifo> full;
    int master = -1, tty = -1;
    if (row.kind == Kind::no_reader) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (row.kind == Kind::full_pipe) {
      full.emplace(path);
      ASSERT_TRUE(full->ok());
      full->stall();
    } else {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      path = ptsname(master);
      tty = open(path.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(tty, 0);
      ASSERT_EQ(tcflow(tty, TCOOFF), 0);
    }
    TermSession::Options o;
    o.cwd = dir.path;
    o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}, {row.setting, path}};
    TermSession s(o);
    ASSERT_EQ(s.wait_exit(5000), 1) << s.screen_dump();
    s.pump();
    const std::string line = "wavequiver: " + std::string(row.setting) + "=" + path + ": " + row.says;
    EXPECT_EQ(s.raw_output().rfind(line, 0), 0u) << s.raw_output();
    EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos) << "the screen was taken";
    for (int fd : {master, tty})
      if (fd >= 0) close(fd);
  }
}

}  // namespace
