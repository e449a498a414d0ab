// SPDX-License-Identifier: GPL-3.0-or-later
// The sender keyed into the simulated interface and recorded, the recording
// replayed into the receiver at the matching unit: every character of the code
// table, in words, at every speed of the speed table.
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <string>

#include "morse/receiver.h"
#include "morse/sender.h"
#include "platform/pc.h"
#include "platform/serial/sim_interface.h"
#include "platform/sim_hooks.h"
#include "tests/support/test_machine.h"

namespace {

// Ticks per dit for 5 to 52 words per minute.
constexpr std::array<uint16_t, 48> kSpeedTable = {
    240, 200, 172, 150, 134, 120, 109, 100, 92, 86, 80, 75, 71, 67, 63, 60, 57, 55, 52, 50, 48, 46, 44, 43,
    41,  40,  39,  38,  37,  36,  35,  34,  33, 32, 31, 30, 29, 28, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23};

constexpr uint16_t kDelayCount = 993;
constexpr uint16_t kRxDelayCount = 1489;
constexpr uint16_t kRxPort = 0x3FE;
constexpr int64_t kLeadInNs = 10'000'000;

// Every character of the code table, in words, with single spaces between them.
const std::string kText = "ABCDEFGHIJKLM NOPQRSTUVWXYZ 1234567890 -?:().,;/ CQ DE QX3WQ/P K";

// What the receiver reads for each character: "-" is keyed -...- ("="), both
// parentheses -.--.- ("(").
std::string as_received(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '-' ? '=' : c == ')' ? '(' : c;
  return out;
}

class LoopbackTest : public MachineTest {
 protected:
  void TearDown() override {
    MachineTest::TearDown();
    std::remove(path_.c_str());
  }
  std::string path_ = "/tmp/wq_loopback_" + std::to_string(getpid()) + ".vcd";
};

TEST_F(LoopbackTest, EveryCharacterAtEverySpeedDecodes) {
  const std::string expected = as_received(kText);
  for (uint16_t dit : kSpeedTable) {
    MachineSettings send_settings = test_settings();
    send_settings.record_path = path_;
    boot(send_settings);
    m().clock.advance_ns(kLeadInNs);
    for (char c : kText) send_morse_char(static_cast<uint8_t>(c), 30000, dit, kDelayCount);
    ASSERT_FALSE(sim_key_edges().empty());
    const int64_t last_fall = sim_key_edges().back().at_ns;

    MachineSettings replay = test_settings();
    replay.rx.kind = RxSetting::Kind::vcd;
    replay.rx.path = path_;
    boot(replay);  // closes the recording, then replays it from its start
    const uint16_t unit = 3 * dit;
    const int64_t start = m().clock.now_ns();
    std::string got;
    // Every call that starts before the last mark ends returns a character of
    // the text or a word space; the last of them returns the last character.
    while (m().clock.now_ns() - start < last_fall && got.size() < 2 * expected.size()) {
      const uint16_t r = receive_morse_char(kRxPort, unit, kRxDelayCount);
      ASSERT_LT(r, 0x100);
      got += static_cast<char>(r);
    }
    EXPECT_EQ(got, expected) << "dit " << dit << " ticks, unit " << unit;
  }
}

}  // namespace
