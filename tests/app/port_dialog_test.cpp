// SPDX-License-Identifier: GPL-3.0-or-later
// The receive port dialog: the port table, only 1 to 4 taken, and the dialog
// after every key while no port is chosen.
#include <gtest/gtest.h>

#include <string>

#include "app/receive_port.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/rx_sources.h"
#include "tests/app/transceive_fixture.h"

namespace {

const std::string kSetting = "    You are currently set up for Com port number ";

struct PortCase {
  const char* typed;
  uint16_t rx_port;
  int16_t number;
};

class PortDialog : public TransceiveTest, public ::testing::WithParamInterface<PortCase> {};
using PortDialogFlow = TransceiveTest;

TEST_P(PortDialog, TakesOnlyComOneToFour) {
  const PortCase& c = GetParam();
  keys.type("{");
  keys.type(c.typed);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(run.rx_port, c.rx_port) << c.typed;
  EXPECT_EQ(run.rx_port_number, c.number) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(Entries, PortDialog,
                         ::testing::Values(PortCase{"1\r", 0x3FE, 1}, PortCase{"2\r", 0x2FE, 2},
                                           PortCase{"3\r", 0x3EE, 3}, PortCase{"4\r", 0x2EE, 4},
                                           PortCase{"0x3\r", 0x3EE, 3}, PortCase{"04\r", 0x2EE, 4},
                                           PortCase{"\r 2\r", 0x2FE, 2},  // Enter alone does not end the reading
                                           PortCase{"0\r", 0, 0}, PortCase{"5\r", 0, 0}, PortCase{"7\r", 0, 0},
                                           PortCase{"-1\r", 0, 0},
                                           PortCase{"65537\r", 0x3FE, 1},  // the low 16 bits are 1
                                           // hexadecimal with a letter first: 0xA0001 and 0xF0004 keep 1 and 4
                                           PortCase{"0XA0001\r", 0x3FE, 1}, PortCase{"0xf0004\r", 0x2EE, 4},
                                           PortCase{"com2\r", 0, 0}));

TEST_F(PortDialogFlow, FirstDialogShowsNoPortAndDrawsItsThreeLines) {
  keys.type("{");
  ASSERT_EQ(run_mode(), End::out_of_keys);  // waiting for the line
  EXPECT_EQ(cells(11, 13, 67), kSetting + "0." + std::string(4, ' '));
  EXPECT_EQ(cells(12, 13, 67), std::string(55, ' '));
  EXPECT_EQ(cells(13, 13, 63), "  Please specify Com port number 1,2,3, or 4. -->  ");
  EXPECT_TRUE(screen_row_attr_is(12, 0x4F, 12, 68));
  EXPECT_EQ(screen_row_text(10)[12], '\xC9');
}

TEST_F(PortDialogFlow, AnInvalidNumberKeepsTheChosenPort) {
  keys.type("{1\r{9\r{");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(run.rx_port, 0x3FE);
  EXPECT_EQ(cells(11, 13, 63), kSetting + "1.");
}

TEST_F(PortDialogFlow, WithNoPortTheDialogComesBackAfterTheNextKey) {
  keys.type("{7\rE");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks().size(), 1u);  // E went out
  EXPECT_EQ(cells(11, 13, 63), kSetting + "0.");
}

TEST_F(PortDialogFlow, BraceWithNoPortOpensTheDialogOnce) {
  keys.type("{2\rA");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // A second dialog would have taken the A into its line.
  EXPECT_EQ(run.rx_port, 0x2FE);
  EXPECT_EQ(cells(15, 1, 1), "A");
  EXPECT_EQ(key_marks().size(), 2u);
}

TEST_F(PortDialogFlow, EWithASecondETypedAheadSpoilsTheLine) {
  keys.type("EE2\r");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(run.rx_port, 0);
  EXPECT_EQ(key_marks().size(), 1u);  // only the first E was sent
  EXPECT_EQ(cells(15, 1, 2), "E ");
}

TEST_F(PortDialogFlow, AChosenPortStartsReceiving) {
  // A station keys E (one 48 ms dit) 50 ms after the line is first sampled.
  sim_set_rx_source(make_edges_source({{50 * kMs, true}, {98 * kMs, false}}));
  keys.type("{1\r[");
  keys.type("Z", 2'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_NE(screen_row_text(5).find('E'), std::string::npos) << screen_row_text(5);
}

}  // namespace

namespace {

struct OrderCase {
  const char* typed;
  uint16_t rx_port;
  int16_t speed;
};

class PortDialogOrder : public TransceiveTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(PortDialogOrder, WithNoPortTheDialogComesAfterTheSpeedStepAndBeforeTheSpeedDialog) {
  keys.type(GetParam().typed);
  keys.type("T", 2'000 * kMs);  // ends the receiving the speed command starts
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(run.rx_port, GetParam().rx_port);
  EXPECT_EQ(ts().speed_wpm, GetParam().speed);
  EXPECT_EQ(key_marks().size(), 1u);  // the T, at the new speed
  EXPECT_EQ(key_marks()[0].length_ns, 3 * ts().dit_ticks * kMs);
}

INSTANTIATE_TEST_SUITE_P(Commands, PortDialogOrder,
                         ::testing::Values(OrderCase{"+3\r", 0x3EE, 26},      // step, then dialog
                                           OrderCase{"]2\r30\r", 0x2FE, 30},  // dialog, then speed
                                           OrderCase{"-x\r", 0, 24}));

}  // namespace
