// SPDX-License-Identifier: GPL-3.0-or-later
// run_on_machine: a machine of its own, built from the settings, for the
// length of one piece of work.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/test_settings.h"

namespace {

constexpr uint16_t kCom1Msr = 0x3FE;
constexpr uint8_t kCarrier = 0x80;

class RunOnMachine : public ::testing::Test {
 protected:
  void TearDown() override { uninstall_machine(); }
};

TEST_F(RunOnMachine, RunsTheWorkOnAMachineOfTheSettingsInPlaceOfTheInstalledOneThenTearsItDown) {
  install_machine(make_machine(test_settings()));
  const Machine* before = &machine();
  MachineSettings s = test_settings();
  s.rx = RxSetting{RxSetting::Kind::text, 20, "E", {}};
  bool ran = false;
  const auto error = run_on_machine(s, [&] {
    ran = true;
    ASSERT_TRUE(machine_installed());
    EXPECT_NE(&machine(), before);
    EXPECT_EQ(machine().settings.rx.kind, RxSetting::Kind::text);
    // This machine's receive line plays the text: a 20 wpm E is a 60 ms mark
    // from the first sample, on the virtual clock.
    EXPECT_EQ(port_read(kCom1Msr) & kCarrier, kCarrier);
    const uint32_t start_ms = clock_ms();
    tick_wait(59, 993);
    EXPECT_EQ(clock_ms(), start_ms + 59);
    EXPECT_EQ(port_read(kCom1Msr) & kCarrier, kCarrier);
    tick_wait(2, 993);
    EXPECT_EQ(port_read(kCom1Msr) & kCarrier, 0);
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(machine_installed());
}

TEST_F(RunOnMachine, ASettingThatCannotBeUsedGivesItsMessageAndTheWorkDoesNotRun) {
  MachineSettings s = test_settings();
  s.record_path = "/nonexistent-directory/rec.vcd";
  bool ran = false;
  const auto error = run_on_machine(s, [&] { ran = true; });
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->starts_with("WAVEQUIVER_RECORD=/nonexistent-directory/rec.vcd: ")) << *error;
  EXPECT_FALSE(ran);
  EXPECT_FALSE(machine_installed());
}

}  // namespace
