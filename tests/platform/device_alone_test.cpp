// SPDX-License-Identifier: GPL-3.0-or-later
// Devices built alone on a clock and a port bus, with no machine installed:
// each takes what it needs in its constructor, and its callbacks are plain
// functions the test can watch.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/io/port_bus.h"
#include "platform/machine.h"
#include "platform/pit/pit.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_state.h"
#include "platform/settings.h"
#include "platform/video/display_view.h"
#include "platform/video/video_hardware.h"

namespace {

constexpr int64_t kMs = 1'000'000;

struct KeyCall {
  bool down;
  int64_t at_ns;
  bool operator==(const KeyCall&) const = default;
};

class DeviceAlone : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(machine_installed()); }

  // Four ports on the bus, wired as `com` says, the interface with an idle line.
  std::unique_ptr<SerialPorts> serial_ports(const std::array<ComSetting, 4>& com) {
    RxSetting idle;
    idle.kind = RxSetting::Kind::idle;
    auto sim = make_sim_interface(clock, idle, "", [this](bool down, int64_t at_ns) {
      key_calls.push_back({down, at_ns});
    });
    return make_serial_ports(clock, bus, com, std::move(sim));
  }

  Clock clock{ClockKind::virtual_time, 1000.0};
  PortBus bus;
  std::vector<KeyCall> key_calls;
};

TEST_F(DeviceAlone, SerialPortKeysThroughItsCallbackOnTheClockItWasGiven) {
  const ComSetting none{ComSetting::Kind::none, ""};
  auto sp = serial_ports({ComSetting{}, none, ComSetting{}, ComSetting{}});

  clock.advance_ns(5 * kMs);
  bus.write(0x2EC, 0x01);  // DTR of COM4: key down
  clock.advance_ns(2 * kMs);
  bus.write(0x2EC, 0x03);  // RTS as well: the key line does not move
  bus.write(0x2EC, 0x00);

  EXPECT_EQ(key_calls, (std::vector<KeyCall>{{true, 5 * kMs}, {false, 7 * kMs}}));
  EXPECT_EQ(sp->sim->key.held(), (std::vector<LineEdge>{{5 * kMs, true}, {7 * kMs, false}}));
  // DTR of COM1 is not the key line.
  bus.write(0x3FC, 0x01);
  EXPECT_EQ(key_calls.size(), 2u);
  EXPECT_EQ(bus.read(0x3FC), 0x01);
  // COM2 is wired to nothing: its ports are off the bus.
  EXPECT_EQ(bus.read(0x2FE), 0xFF);
  EXPECT_EQ(bus.read(0x2FC), 0xFF);
}

TEST_F(DeviceAlone, SerialPortReadsTheInterfaceReceiveLineWithItsDeltas) {
  auto sp = serial_ports({});
  EXPECT_EQ(bus.read(0x3FE), 0x30) << "CTS and DSR up, no carrier";

  clock.advance_ns(kMs);
  sim_replace_rx_source(*sp->sim, make_edges_source({{2 * kMs, true}}));
  EXPECT_EQ(bus.read(0x3FE), 0x30) << "the new source starts here, low until its first edge";
  clock.advance_ns(3 * kMs);
  EXPECT_EQ(bus.read(0x3FE), 0xB8) << "carrier, and its delta since the last read";
  EXPECT_EQ(bus.read(0x3FE), 0xB0) << "the read cleared the delta";
  EXPECT_EQ(sp->sim->rx_start_ns, kMs);
}

TEST_F(DeviceAlone, PortsGoOffTheBusWithTheirDeviceAndTheKeyLineDrops) {
  auto sp = serial_ports({});
  clock.advance_ns(kMs);
  bus.write(0x2EC, 0x01);
  clock.advance_ns(kMs);
  sp.reset();
  EXPECT_EQ(key_calls, (std::vector<KeyCall>{{true, kMs}, {false, 2 * kMs}}));
  EXPECT_EQ(bus.read(0x2EC), 0xFF);
  EXPECT_EQ(bus.read(0x3FE), 0xFF);
}

TEST_F(DeviceAlone, TimerSoundsTheSpeakerFromItsPortsAndFollowsTheKeyForTheMonitor) {
  AudioSetting silent;
  silent.kind = AudioSetting::Kind::none;
  auto pit = make_pit(clock, bus, silent, 700);
  bus.write(0x43, 0xB6);
  bus.write(0x42, 39);
  bus.write(0x42, 0);
  EXPECT_FALSE(timer2_speaker_sounding(pit->timer)) << "gate still shut";
  bus.write(0x61, 0x03);
  EXPECT_TRUE(timer2_speaker_sounding(pit->timer));
  EXPECT_DOUBLE_EQ(timer2_frequency_hz(pit->timer), PIT_CLOCK / 39.0);
  EXPECT_EQ(bus.read(0x61), 0x03);

  speaker_monitor_key(*pit, true, kMs);
  EXPECT_TRUE(pit->key_down);
  speaker_monitor_key(*pit, false, 2 * kMs);
  EXPECT_FALSE(pit->key_down);

  pit.reset();
  EXPECT_EQ(bus.read(0x61), 0xFF);
  EXPECT_EQ(bus.read(0x42), 0xFF);
}

TEST_F(DeviceAlone, VideoHardwareShowsTheModeItWasGiven) {
  VideoReport mono;
  mono.mode = 7;
  mono.equipment = 0x0030;
  VideoHardware v(mono, bus);
  const DisplayView view = display_view(v);
  EXPECT_EQ(view.cells, &v.memory[VideoHardware::kMonoBuffer]);
  EXPECT_EQ(view.cell_lines, 14);
  EXPECT_TRUE(view.enabled);
  bus.write(0x3B8, 0x21);  // video signal off
  EXPECT_FALSE(display_view(v).enabled);
  EXPECT_EQ(bus.read(0x3B8), 0xFF) << "write-only";
}

}  // namespace
