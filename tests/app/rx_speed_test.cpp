// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rx_speed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/run_state.h"
#include "app/speed_control.h"
#include "platform/rx_line.h"
#include "tests/app/transceive_fixture.h"
#include "tests/support/table.h"

namespace {

// A quiet line that keeps every station dit it is told.
struct DitListener : RxSource {
  std::vector<int64_t>* dits;
  explicit DitListener(std::vector<int64_t>* d) : dits(d) {}
  bool level_at(int64_t) override { return false; }
  void receiver_dit(int64_t dit_ns) override { dits->push_back(dit_ns); }
};

class RxSpeedTest : public MachineTest {
 protected:
  int64_t dit_ns(uint16_t unit, uint16_t passes) {
    return static_cast<int64_t>(unit * double(passes) / 4.5 * m().clock.pass_ns());
  }
};

TEST(RxStationDit, IsTheUnitOverFourAndAHalfInPasses) {
  // A dah of 144 receiver ticks of 1489 passes is 3 dits of 48 sender ticks
  // of 993 passes, give or take the rounding of 993 x 1.5.
  expect_table<std::tuple<uint16_t, uint16_t>, double>(
      {{{144, 1489}, 144 * 1489 / 4.5}, {{9, 0}, 9 * 65536 / 4.5}, {{0, 1489}, 0.0}, {{720, 1}, 160.0}},
      [](uint16_t unit, uint16_t passes) { return rx_station_dit_passes(unit, passes); });
}

TEST_F(RxSpeedTest, TheLineHearsEachChangeOnceInInterfaceTime) {
  MachineSettings s = test_settings();
  s.com[2] = ComSetting{ComSetting::Kind::none, {}};
  boot(s);
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  RxSpeedTold told;
  rx_speed_tell(told, 0x3FE, 300, 1489);
  rx_speed_tell(told, 0x3FE, 300, 1489);  // the same again: not told
  rx_speed_tell(told, 0x2EE, 300, 1489);  // another port on the same line
  rx_speed_tell(told, 0x2EE, 69, 1489);
  rx_speed_tell(told, 0x3EE, 144, 1489);  // COM3: wired to nothing
  rx_speed_tell(told, 0x300, 144, 1489);  // no serial port at all
  EXPECT_EQ(dits, (std::vector<int64_t>{dit_ns(300, 1489), dit_ns(300, 1489), dit_ns(69, 1489)}));
}

TEST_F(RxSpeedTest, ASourceThatReplacesTheLineHearsTheLastSpeed) {
  RxSpeedTold told;
  rx_speed_tell(told, 0x3FE, 231, 1489);
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  EXPECT_EQ(dits, std::vector<int64_t>{dit_ns(231, 1489)});
}

class RxSpeedTransceive : public TransceiveTest {};

TEST_F(RxSpeedTransceive, TheReceiveLoopTellsTheLineItsSpeedWhenItChanges) {
  choose_com1();
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  keys.type("+", 500 * kMs);
  keys.type("}", 1000 * kMs);
  ASSERT_EQ(run_mode(), End::program_exit);
  const double pass_ns = m().clock.pass_ns();
  auto dit = [&](int wpm) {
    const auto unit = static_cast<uint16_t>(3 * speed_dit_ticks(static_cast<int16_t>(wpm)));
    return static_cast<int64_t>(rx_station_dit_passes(unit, 1489) * pass_ns);
  };
  EXPECT_EQ(dits, (std::vector<int64_t>{dit(25), dit(26)}));
}

}  // namespace
