// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/clock/clock.h"
#include "platform/io/port_bus.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_interface.h"
#include "tests/support/table.h"
#include "tests/support/test_machine.h"

namespace {

constexpr int64_t kMs = 1'000'000;

class SerialUart : public MachineTest {};

TEST_F(SerialUart, ModemControlReadsBackWhatWasWritten) {
  // Bits 5-7 do not exist on a 16550 and read 0.
  const Table<int, int> written_read = {{0x00, 0x00}, {0x01, 0x01}, {0x03, 0x03}, {0x0B, 0x0B}, {0xFF, 0x1F}};
  for (uint16_t base : COM_BASES) {
    SCOPED_TRACE(::testing::Message() << "UART at " << std::hex << base);
    const auto mcr = static_cast<uint16_t>(base + 4);
    expect_table(written_read, [mcr](int written) {
      port_write(mcr, static_cast<uint8_t>(written));
      return int{port_read(mcr)};
    });
  }
}

TEST_F(SerialUart, OtherRegistersLookLikeAnIdleUartAndIgnoreWrites) {
  for (uint16_t reg = 0; reg < 8; ++reg) {
    if (reg == 4 || reg == 6) continue;
    port_write(static_cast<uint16_t>(0x3F8 + reg), 0x55);
  }
  EXPECT_EQ(port_read(0x3F8), 0x00);
  EXPECT_EQ(port_read(0x3F9), 0x00);
  EXPECT_EQ(port_read(0x3FA), 0x01);  // no interrupt pending
  EXPECT_EQ(port_read(0x3FB), 0x00);
  EXPECT_EQ(port_read(0x3FD), 0x60);  // transmitter empty
  EXPECT_EQ(port_read(0x3FF), 0x00);
  EXPECT_FALSE(sim_key_down());
}

TEST_F(SerialUart, SimPortsShowReadyInterfaceAndTheReceiveLineOnEveryPort) {
  sim_set_rx_source(make_edges_source({{0, true}}));
  for (uint16_t base : COM_BASES) {
    // The line was high from the source's start: only the first read of each
    // port sees DCD change since reset.
    EXPECT_EQ(port_read(static_cast<uint16_t>(base + 6)), 0xB8) << std::hex << base;
    EXPECT_EQ(port_read(static_cast<uint16_t>(base + 6)), 0xB0) << std::hex << base;
  }
}

TEST_F(SerialUart, DeltaFlagsFollowChangesAndAreClearedByTheRead) {
  // Up at 1 ms, down at 2 ms; a pulse from 5 to 6 ms that no read sees high.
  sim_set_rx_source(make_edges_source({{1 * kMs, true}, {2 * kMs, false}, {5 * kMs, true}, {6 * kMs, false}}));
  EXPECT_EQ(port_read(0x3FE), 0x30);  // starts the source: low, CTS and DSR up, no change
  m().clock.advance_ns(1500'000);
  EXPECT_EQ(port_read(0x3FE), 0xB8);  // DCD up, DDCD
  EXPECT_EQ(port_read(0x3FE), 0xB0);  // cleared by the read
  m().clock.advance_ns(1500'000);
  EXPECT_EQ(port_read(0x3FE), 0x38);  // DCD down, DDCD
  m().clock.advance_ns(1 * kMs);
  EXPECT_EQ(port_read(0x3FE), 0x30);
  m().clock.advance_ns(3 * kMs);      // at 7 ms, past the pulse
  EXPECT_EQ(port_read(0x3FE), 0x38);  // low again, but it changed meanwhile
  EXPECT_EQ(port_read(0x3FE), 0x30);
}

TEST_F(SerialUart, EachPortKeepsItsOwnDeltaFlags) {
  sim_set_rx_source(make_edges_source({{1 * kMs, true}}));
  EXPECT_EQ(port_read(0x3FE), 0x30);
  EXPECT_EQ(port_read(0x2FE), 0x30);
  m().clock.advance_ns(2 * kMs);
  EXPECT_EQ(port_read(0x3FE), 0xB8);
  EXPECT_EQ(port_read(0x3FE), 0xB0);
  EXPECT_EQ(port_read(0x2FE), 0xB8);  // its change is not lost by COM1's read
}

TEST_F(SerialUart, KeyLineIsDtrOfCom4OnlyTimestampedWhenWritten) {
  port_write(0x3FC, 0x01);  // DTR of COM1: not the key
  port_write(0x2EC, 0x02);  // RTS of COM4: not the key
  EXPECT_TRUE(sim_key_edges().empty());
  tick_wait(5, 993);
  const int64_t t1 = m().clock.now_ns();
  port_write(0x2EC, 0x01);
  EXPECT_TRUE(sim_key_down());
  tick_wait(60, 993);
  const int64_t t2 = m().clock.now_ns();
  port_write(0x2EC, 0x00);
  port_write(0x2EC, 0x00);  // no change, no edge
  EXPECT_FALSE(sim_key_down());
  ASSERT_GT(t1, 0);
  EXPECT_EQ(t2 - t1, std::llround(60 * 993 * m().clock.pass_ns()));
  const std::vector<LineEdge> expected = {{t1, true}, {t2, false}};
  EXPECT_EQ(sim_key_edges(), expected);
}

TEST_F(SerialUart, PortWiredToNothingIsAbsentFromTheBus) {
  MachineSettings s = test_settings();
  s.com[1].kind = ComSetting::Kind::none;
  s.com[3].kind = ComSetting::Kind::none;
  boot(s);
  for (uint16_t p = 0x2F8; p < 0x300; ++p) {
    port_write(p, 0x00);
    EXPECT_EQ(port_read(p), 0xFF) << std::hex << p;
  }
  for (uint16_t p = 0x2E8; p < 0x2F0; ++p) EXPECT_EQ(port_read(p), 0xFF) << std::hex << p;
  // Without COM4 on the interface, nothing keys it.
  port_write(0x2EC, 0x01);
  EXPECT_FALSE(sim_key_down());
  EXPECT_EQ(port_read(0x3FE), 0x30);  // the others are still there
}

}  // namespace

namespace {
// Modem lines whose levels and pulses the test sets.
struct ScriptedLines : ModemLines {
  void set_outputs(uint8_t, int64_t) override {}
  uint8_t inputs(int64_t) override { return levels; }
  uint8_t toggled_between(int64_t, int64_t) override { return toggled; }
  uint8_t reset_inputs() const override { return levels; }
  uint8_t levels = 0;
  uint8_t toggled = 0;
};
}  // namespace

TEST(UartModemStatus, EachLineChangeSetsItsOwnDeltaBitAsA16550Does) {
  // In: the lines at one read, at the next, and what pulsed in between.
  // Out: the second read. Levels in bits 4-7 (CTS, DSR, RI, DCD), changes in
  // bits 0-3 (DCTS, DDSR, TERI: RI fell, DDCD).
  expect_table<std::tuple<int, int, int>, int>(
      {
          {{0x00, 0x00, 0x00}, 0x00},
          {{0x00, 0x10, 0x00}, 0x11},
          {{0x10, 0x00, 0x00}, 0x01},
          {{0x00, 0x20, 0x00}, 0x22},
          {{0x40, 0x00, 0x00}, 0x04},  // RI's trailing edge
          {{0x00, 0x40, 0x00}, 0x40},  // RI rising sets nothing
          {{0x00, 0x80, 0x00}, 0x88},
          {{0x80, 0x00, 0x00}, 0x08},
          {{0x00, 0x00, 0x80}, 0x08},  // a carrier pulse between the reads
          {{0xF0, 0xF0, 0x00}, 0xF0},
          {{0x00, 0xF0, 0x00}, 0xFB},
      },
      [](int before, int now, int pulsed) {
        Clock clock(ClockKind::virtual_time, 1.0);
        Uart u;
        auto lines = std::make_unique<ScriptedLines>();
        ScriptedLines* l = lines.get();
        u.lines = std::move(lines);
        l->levels = static_cast<uint8_t>(before);
        u.msr_levels = u.lines->reset_inputs();
        uart_read(clock, u, UART_MSR);
        clock.advance_ns(1'000);
        l->levels = static_cast<uint8_t>(now);
        l->toggled = static_cast<uint8_t>(pulsed);
        return int{uart_read(clock, u, UART_MSR)};
      });
}
