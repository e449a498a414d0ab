// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's receive wire on a host device: the carrier line of the
// port the receiver reads, at the times its edges happened on the device,
// however it is wired (here a pty given modem lines by the shim).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "platform/process/monotonic.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"
#include "tests/e2e/vcd_changes.h"

namespace {

// When an edge was made: between two readings of the host clock (the test
// thread may be preempted on either side of the change).
struct CarrierEdge {
  int64_t before_ns, after_ns;
  bool level;
};

// Keys "CQ" at 25 wpm (48 ms dits) on the device's carrier, noting when each
// edge was made.
std::vector<CarrierEdge> key_cq(wq_shim_lines* shim) {
  const std::string code = "-.-./--.-";
  const auto dit = std::chrono::milliseconds(48);
  std::vector<CarrierEdge> edges;
  auto t = std::chrono::steady_clock::now();
  auto edge = [&](bool up) {
    std::this_thread::sleep_until(t);
    const int64_t before = monotonic_ns();
    wq_shim_set_inputs(shim, up ? TIOCM_CAR : 0, up ? 0 : TIOCM_CAR);
    edges.push_back({before, monotonic_ns(), up});
  };
  for (char c : code) {
    if (c == '/') {
      t += 2 * dit;
      continue;
    }
    edge(true);
    t += (c == '-' ? 3 : 1) * dit;
    edge(false);
    t += dit;
  }
  return edges;
}

TEST(DeviceRecordE2E, TheCarrierOfTheDeviceTheReceiverReadsIsRecordedAtItsEdgeTimes) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession::Options o;
  o.env = dev.env();
  // One adapter: DTR keys (COM4), DCD receives (COM1).
  o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "none"},
                             {"WAVEQUIVER_RX", "demo"},
                             {"WAVEQUIVER_COM1", dev.slave},
                             {"WAVEQUIVER_COM4", dev.slave},
                             {"WAVEQUIVER_RECORD", "rec.vcd"}});
  TermSession s(o);
  ASSERT_NO_FATAL_FAILURE(start_on_port(s, 1));
  s.type("[");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return t.cursor_row() >= 4 && t.cursor_row() <= 12; }))
      << s.screen_dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the receiver is sampling COM1

  const std::vector<CarrierEdge> sent = key_cq(dev.shim);
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    std::string text;
    for (int row = 4; row <= 12; ++row) text += t.row_text(row);
    return text.find("CQ") != std::string::npos;
  })) << s.screen_dump();

  // An E on the key line gives the recording's clock against the host's.
  const uint32_t keyed_before = wq_shim_load(&dev.shim->out_count);
  s.type("e");
  ASSERT_TRUE(poll_until([&] { return wq_shim_load(&dev.shim->out_count) >= keyed_before + 2; }, [&] { s.pump(); }));
  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();

  const std::vector<VcdChange> changes = read_vcd_changes(s.cwd() + "/rec.vcd");
  std::vector<VcdChange> rx, key;
  for (const VcdChange& c : changes) (c.id == '"' ? rx : key).push_back(c);
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(key.front().level);
  const wq_shim_change& dtr_up = dev.shim->out_log[keyed_before];
  ASSERT_TRUE(dtr_up.lines & TIOCM_DTR);
  const int64_t offset_ns = key.front().us * 1000 - dtr_up.mono_ns;  // recording time - host time

  // Every carrier edge, and nothing else, on the rx wire: the simulated
  // station of the unused ports never shows.
  ASSERT_EQ(rx.size(), sent.size()) << "rx wire has " << rx.size() << " changes";
  // Each edge at the time it was made, as the device's watcher saw it: never
  // before it was made, and late only by the watcher's wake-up. Sampled times
  // would be late by up to a receiver tick (1.5 ms), most by half of one.
  std::vector<int64_t> late_us;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rx[i].level, sent[i].level);
    const int64_t earliest_us = (sent[i].before_ns + offset_ns) / 1000 - 20;
    const int64_t latest_us = (sent[i].after_ns + offset_ns) / 1000 + 5000;
    EXPECT_GE(rx[i].us, earliest_us);
    EXPECT_LE(rx[i].us, latest_us);
    late_us.push_back(rx[i].us - (sent[i].after_ns + offset_ns) / 1000);
  }
  std::sort(late_us.begin(), late_us.end());
  EXPECT_LT(late_us[late_us.size() / 2], 250) << "median lateness in us";
}

// The device as COM4, recorded; from the start screen at 5 wpm, one dah of
// 720 ms under way.
TermSession::Options recorded_device(const ShimDevice& dev) {
  TermSession::Options o;
  o.env = dev.env();
  o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "none"},
                             {"WAVEQUIVER_RX", "idle"},
                             {"WAVEQUIVER_COM4", dev.slave},
                             {"WAVEQUIVER_RECORD", "rec.vcd"}});
  return o;
}

void start_dah(TermSession& s, const ShimDevice& dev) {
  ASSERT_NO_FATAL_FAILURE(start_on_port_at(s, 1, 5));
  s.type("t");
  ASSERT_TRUE(poll_until([&] { return dev.dtr(); }, [&] { s.pump(); })) << s.screen_dump();
}

std::vector<VcdChange> key_changes(const TermSession& s) {
  std::vector<VcdChange> key;
  for (const VcdChange& c : read_vcd_changes(s.cwd() + "/rec.vcd"))
    if (c.id == '!') key.push_back(c);
  return key;
}

// A stop (Ctrl-Z) in the middle of a dah, then a fatal signal: the recording's
// key wire changes when DTR did on the device, the drop at the stop and
// whatever the line did after the resume, and the file ends with the final
// time, after the last change.
TEST(DeviceRecordE2E, AStopAndAFatalSignalAreRecordedAsTheDeviceLineDidThem) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession s(recorded_device(dev));
  ASSERT_NO_FATAL_FAILURE(start_dah(s, dev));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  s.send_signal(SIGTSTP);
  ASSERT_TRUE(poll_until([&] { return process_state(s.pid()) == 'T'; }, [&] { s.pump(); })) << "never stopped";
  EXPECT_FALSE(dev.dtr());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  s.send_signal(SIGCONT);
  // Resumed and idle for a while, then killed.
  ASSERT_FALSE(poll_until([] { return false; }, [&] { s.pump(); }, std::chrono::milliseconds(1500)));
  ASSERT_FALSE(dev.dtr());
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();

  const std::vector<DtrEdge> line = dtr_edges(dev);
  const std::vector<VcdChange> key = key_changes(s);
  ASSERT_GE(line.size(), 2u);
  ASSERT_EQ(key.size(), line.size()) << "the recording has other changes than the line";
  const int64_t offset_ns = key.front().us * 1000 - line.front().at_ns;  // recording time - host time
  for (size_t i = 0; i < line.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(key[i].level, line[i].up);
    // Stamped just before or after the device's ioctl, in the same handler or thread.
    EXPECT_NEAR(static_cast<double>(key[i].us * 1000 - offset_ns), static_cast<double>(line[i].at_ns), 2e6);
  }
  const int64_t recorded_dah_us = key[1].us - key[0].us;
  std::printf("    key-down as recorded %.2f ms, on the device %.2f ms\n", static_cast<double>(recorded_dah_us) / 1e3,
              static_cast<double>(line[1].at_ns - line[0].at_ns) / 1e6);
  EXPECT_LT(recorded_dah_us, 400'000) << "the key-down spans the stop";

  std::ifstream in(s.cwd() + "/rec.vcd");
  std::string last_line;
  for (std::string l; std::getline(in, l);) last_line = l;
  ASSERT_FALSE(last_line.empty());
  ASSERT_EQ(last_line[0], '#') << "no final time";
  EXPECT_GE(std::stoll(last_line.substr(1)), key.back().us + 1'000'000) << "the final time is not the signal's";
}

// The adapter pulled in the middle of a dah: the key wire drops when the
// device was lost, not at the dah's end, and stays down.
TEST(DeviceRecordE2E, ADeviceLostMidKeyDownIsRecordedAsDroppedThen) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession s(recorded_device(dev));
  ASSERT_NO_FATAL_FAILURE(start_dah(s, dev));
  const uint32_t keyed_at = wq_shim_load(&dev.shim->out_count) - 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t pulled_ns = monotonic_ns();
  wq_shim_fail(dev.shim, EIO);
  ASSERT_FALSE(poll_until([] { return false; }, [&] { s.pump(); }, std::chrono::milliseconds(1000)));  // the dah's end
  s.type("e");  // keyed into nothing
  ASSERT_FALSE(poll_until([] { return false; }, [&] { s.pump(); }, std::chrono::milliseconds(500)));
  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();

  const std::vector<VcdChange> key = key_changes(s);
  ASSERT_EQ(key.size(), 2u) << "the key went up again after the loss";
  EXPECT_TRUE(key[0].level);
  EXPECT_FALSE(key[1].level);
  const int64_t offset_ns = key[0].us * 1000 - dev.shim->out_log[keyed_at].mono_ns;
  const int64_t dropped_ns = key[1].us * 1000 - offset_ns;
  std::printf("    key drop recorded %.2f ms after the adapter was pulled\n",
              static_cast<double>(dropped_ns - pulled_ns) / 1e6);
  EXPECT_GE(dropped_ns, pulled_ns - 2'000'000);
  EXPECT_LT(dropped_ns, pulled_ns + 100'000'000) << "recorded at the dah's end, not at the loss";
}

}  // namespace
