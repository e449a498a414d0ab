// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/speaker.h"

#include <gtest/gtest.h>

#include "morse/pc_hardware.h"
#include "platform/pc.h"
#include "platform/pit/pit.h"
#include "tests/morse/morse_fixture.h"

namespace {

// Checks the speaker routines by the exact port traffic they cause and the timer state they leave.
// Divisor arithmetic is tested alone; the fixture tests preset the gate byte, call a routine, then
// compare the recorded accesses in order. Both bits 0 and 1 must be set for sound, and the other
// six must survive each call.
TEST(PitDivisor, TruncatesAndHoldsTheLowEnd) {
  const struct {
    uint16_t hz, divisor;
  } cases[] = {{30000, 39}, {60000, 19}, {21, 56836}, {19, 62819}, {65535, 18}, {18, 62819}, {0, 62819}};
  for (const auto& c : cases) EXPECT_EQ(pit_divisor(c.hz), c.divisor) << c.hz << " Hz";
}

// On the machine's own timer and gate, with the gate's other bits preset
// through the bus before each case.
class SpeakerTest : public TracedMachineTest {
 protected:
  void preset_gate(uint8_t value) {
    port_write(SPEAKER_GATE_PORT, value);
    // The preset is itself a port write, so it is dropped here; otherwise it would head the list
    // each test compares.
    trace.clear();
  }
  const Timer2& timer() { return m().pit->timer; }
};

// The low two bits cover 00, 01, 10 and 11, so a half-open gate is tried too: 0xAD becomes 0xAF
// when on and 0xAC when off.
constexpr uint8_t kGates[] = {0x00, 0x03, 0xFC, 0x30, 0xAD, 0x4E};

TEST_F(SpeakerTest, SpeakerOnLoadsModeAndDivisorThenSetsTheGateBits) {
  for (uint8_t before : kGates) {
    preset_gate(before);
    speaker_on(30000);
    const uint8_t on = static_cast<uint8_t>(before | 3);
    // The divisor goes in low byte first, and the gate opens only after both bytes, so no old
    // pitch is heard.
    EXPECT_EQ(accesses(),
              (std::vector<PortAccess>{
                  {true, 0x43, 0xB6}, {true, 0x42, 39}, {true, 0x42, 0}, {false, 0x61, before}, {true, 0x61, on}}))
        << int{before};
    EXPECT_TRUE(timer2_speaker_sounding(timer()));
    EXPECT_EQ(timer().divisor, 39);
  }
}

TEST_F(SpeakerTest, SpeakerOffClearsOnlyTheGateBits) {
  for (uint8_t before : kGates) {
    preset_gate(before);
    speaker_off();
    EXPECT_EQ(accesses(), (std::vector<PortAccess>{{false, 0x61, before}, {true, 0x61, uint8_t(before & 0xFC)}}))
        << int{before};
    EXPECT_FALSE(timer2_speaker_sounding(timer()));
  }
}

// The calibration's tone: divisor 56836 (0xDE04), 30000 countdowns of 993
// passes, then the gate byte back as it was, on or off.
TEST_F(SpeakerTest, TimedToneRestoresTheGateAsItWas) {
  for (uint8_t before : kGates) {
    preset_gate(before);
    const int64_t start = m().clock.now_ns();
    timed_tone(21, 30000, 993);
    const uint8_t on = static_cast<uint8_t>(before | 3);
    // A failed match must stop the test, since entries 4 and 5 are indexed below.
    ASSERT_EQ(accesses(), (std::vector<PortAccess>{{true, 0x43, 0xB6},
                                                   {true, 0x42, 0x04},
                                                   {true, 0x42, 0xDE},
                                                   {false, 0x61, before},
                                                   {true, 0x61, on},
                                                   {true, 0x61, before}}))
        << int{before};
    EXPECT_EQ(trace[4].at_ns, start);
    EXPECT_EQ(trace[5].at_ns - trace[4].at_ns, 30'000'000'000);  // 30 s at the default pass length
    EXPECT_EQ(timer().port61, before);
    EXPECT_EQ(timer().divisor, 56836);
  }
}

TEST_F(SpeakerTest, TimedToneAfterSpeakerOnLeavesItSoundingAtTheNewPitch) {
  preset_gate(0x30);
  speaker_on(30000);
  timed_tone(1000, 10, 993);
  // The tone reads back 0x33, not the preset 0x30, so restoring it keeps the speaker on.
  EXPECT_EQ(timer().port61, 0x33);
  EXPECT_TRUE(timer2_speaker_sounding(timer()));
  EXPECT_NEAR(timer2_frequency_hz(timer()), 1000.5, 0.1);  // 1193569 / 1193
  // The last divisor loaded is the timed tone's: 1193569 / 1000 = 1193 = 0x04A9.
  std::vector<uint8_t> loads;
  // The trace spans both calls: 39 and 0 from the first, then the tone's pair.
  for (const TimedAccess& t : trace)
    if (t.access.write && t.access.port == 0x42) loads.push_back(t.access.value);
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[2], 0xA9);
  EXPECT_EQ(loads[3], 0x04);
}

}  // namespace
