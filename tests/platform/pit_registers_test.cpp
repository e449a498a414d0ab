// SPDX-License-Identifier: GPL-3.0-or-later
// Timer channel 2 and the speaker gate as the program sees them on the bus.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/pit/pit.h"
#include "tests/support/table.h"
#include "tests/support/test_machine.h"

namespace {

class PitRegisters : public MachineTest {
 protected:
  const Timer2& timer() { return m().pit->timer; }
};

TEST_F(PitRegisters, DivisorIsLoadedLowByteThenHighByte) {
  port_write(0x43, 0xB6);
  port_write(0x42, 0x04);
  EXPECT_FALSE(timer().loaded) << "half a divisor must not load";
  port_write(0x42, 0xDE);
  EXPECT_TRUE(timer().loaded);
  EXPECT_EQ(timer().divisor, 0xDE04);  // 56836, the calibration's 21 Hz
  // The flip-flop is back at the low byte for the next load.
  port_write(0x42, 0x27);
  port_write(0x42, 0x00);
  EXPECT_EQ(timer().divisor, 39);
}

TEST_F(PitRegisters, ModeByteResetsTheFlipFlop) {
  port_write(0x43, 0xB6);
  port_write(0x42, 0x11);  // a stray low byte
  port_write(0x43, 0xB6);
  port_write(0x42, 0x34);
  port_write(0x42, 0x12);
  EXPECT_EQ(timer().divisor, 0x1234);
}

TEST_F(PitRegisters, ModeByteIsKept) {
  port_write(0x43, 0xB6);
  EXPECT_EQ(timer().last_command, 0xB6);
  EXPECT_EQ(timer().mode, 3);
  EXPECT_EQ(timer().access, 3);
  // A command for channel 0 and a latch command for channel 2 leave channel 2's mode.
  port_write(0x43, 0x34);
  port_write(0x43, 0x80);
  EXPECT_EQ(timer().last_command, 0x80);
  EXPECT_EQ(timer().mode, 3);
  EXPECT_EQ(timer().access, 3);
  // Low-byte-only access loads with one byte.
  port_write(0x43, 0x96);
  port_write(0x42, 0x13);
  EXPECT_EQ(timer().divisor, 0x13);
}

TEST_F(PitRegisters, DivisorReadsBackInTheSameByteOrder) {
  port_write(0x43, 0xB6);
  port_write(0x42, 0x04);
  port_write(0x42, 0xDE);
  EXPECT_EQ(port_read(0x42), 0x04);
  EXPECT_EQ(port_read(0x42), 0xDE);
  EXPECT_EQ(port_read(0x42), 0x04);
}

TEST_F(PitRegisters, FrequencyIsTheClockOverTheDivisorAndZeroMeans65536) {
  struct Case {
    uint8_t low, high;
    double hz;
  };
  for (const Case& c : {Case{0x04, 0xDE, 1193569.0 / 56836}, Case{39, 0, 1193569.0 / 39}, Case{19, 0, 1193569.0 / 19},
                        Case{0, 0, 1193569.0 / 65536}}) {
    port_write(0x43, 0xB6);
    port_write(0x42, c.low);
    port_write(0x42, c.high);
    EXPECT_DOUBLE_EQ(timer2_frequency_hz(timer()), c.hz) << int{c.low} << "," << int{c.high};
  }
  EXPECT_NEAR(timer2_frequency_hz(timer()), 18.2124, 1e-4);
}

TEST_F(PitRegisters, GateWritesKeepBitsTwoToSeven) {
  const uint8_t start = port_read(0x61);
  EXPECT_EQ(start & 0x03, 0) << "the speaker starts off";
  port_write(0x61, start | 3);
  EXPECT_EQ(port_read(0x61), start | 3);
  port_write(0x61, port_read(0x61) & 0xFC);
  EXPECT_EQ(port_read(0x61), start);
  for (int v : {0x00, 0xFF, 0xA5, 0x5A, 0xFC}) {
    port_write(0x61, static_cast<uint8_t>(v));
    EXPECT_EQ(port_read(0x61), v);
  }
}

TEST_F(PitRegisters, SpeakerSoundsOnlyWithBothGateBitsAndALoadedCount) {
  EXPECT_FALSE(timer2_speaker_sounding(timer()));
  port_write(0x61, 0x33);
  EXPECT_FALSE(timer2_speaker_sounding(timer())) << "no count loaded yet";
  port_write(0x43, 0xB6);
  port_write(0x42, 39);
  port_write(0x42, 0);
  expect_table<int, bool>({{0x30, false}, {0x31, false}, {0x32, false}, {0x33, true}, {0xFF, true}, {0xFC, false}},
                          [this](int port61) {
                            port_write(0x61, static_cast<uint8_t>(port61));
                            return timer2_speaker_sounding(timer());
                          });
  // Reloading the divisor changes the pitch and leaves the tone on.
  port_write(0x61, 0x33);
  port_write(0x42, 19);
  port_write(0x42, 0);
  EXPECT_TRUE(timer2_speaker_sounding(timer()));
  EXPECT_EQ(timer().divisor, 19);
}

}  // namespace
