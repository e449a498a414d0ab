// SPDX-License-Identifier: GPL-3.0-or-later
// Transceive mode: the screen at entry, the loop between receiving and
// transmitting, the transmit step's order of tests, and quit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/receive_port.h"
#include "app/speed_control.h"
#include "app/transceive.h"
#include "platform/bios/video_bios.h"
#include "platform/io/port_bus.h"
#include "platform/keyboard/keyboard.h"
#include "platform/video/video_hardware.h"
#include "tests/app/transceive_fixture.h"

namespace {

using TransceiveMode = TransceiveTest;

TEST_F(TransceiveMode, EntryDrawsThreeWindowsAndTheStatusLine) {
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // Status: single line on blue, the line with 25 filling all but the last column.
  EXPECT_EQ(screen_row_text(0)[0], '\xDA');
  EXPECT_TRUE(screen_row_attr_is(0, 0x1F));
  EXPECT_EQ(cells(1, 1, 78), " Speed = 25                      Wavequiver                      Version 1.05 ");
  EXPECT_TRUE(screen_row_attr_is(1, 0x1F));
  // Receive and transmit: double lines on green and brown, titles centred.
  EXPECT_EQ(screen_row_text(3)[0], '\xC9');
  EXPECT_EQ(cells(3, 33, 44), "  Receive   ");
  EXPECT_TRUE(screen_row_attr_is(4, 0x2F));
  EXPECT_TRUE(screen_row_attr_is(13, 0x2F));
  EXPECT_EQ(screen_row_text(14)[0], '\xC9');
  EXPECT_EQ(cells(14, 33, 44), "  Transmit  ");
  EXPECT_TRUE(screen_row_attr_is(15, 0x6F));
  EXPECT_TRUE(screen_row_attr_is(24, 0x6F));
  // The receive window got one line end and nothing else: no port is chosen.
  EXPECT_EQ(window_table[ts().receive_window].saved_row, 2);
  EXPECT_EQ(window_table[ts().receive_window].saved_col, 1);
  EXPECT_EQ(cells(4, 1, 78), std::string(78, ' '));
  EXPECT_EQ(ts().speed_wpm, 25);
  EXPECT_EQ(ts().dit_ticks, 48);
  EXPECT_EQ(ts().dah_ticks, 144);
  EXPECT_EQ(current_window, ts().transmit_window);  // waiting in the transmit step
  EXPECT_TRUE(sim_key_edges().empty() || !sim_key_down());
}

TEST_F(TransceiveMode, ALowerCaseEIsSentAsACapitalThenThePortDialogOpens) {
  keys.type("e");
  // At every key-line change the echo must not be on the screen yet.
  std::string echo_during_keying;
  m().ports.set_tracer([&](const PortAccess& a) {
    if (a.write && a.port == 0x2EC) echo_during_keying += screen_row_text(15)[1];
  });
  ASSERT_EQ(run_mode(), End::out_of_keys);  // the dialog waits for its line
  m().ports.set_tracer(nullptr);
  EXPECT_EQ(key_marks(), (std::vector<Mark>{{0, 48 * kMs}}));  // one dit at 25 wpm
  EXPECT_EQ(echo_during_keying.find('E'), std::string::npos);
  EXPECT_EQ(screen_row_text(15)[1], 'E');
  EXPECT_EQ(cells(11, 13, 67).substr(0, 51), "    You are currently set up for Com port number 0.");
}

TEST_F(TransceiveMode, BracketWithAKeyTypedAheadEndsReceivingAtOnce) {
  choose_com1();
  keys.type("[A");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // Two line ends in the transmit window, then A on its third row; nothing received.
  EXPECT_EQ(cells(15, 1, 2), "  ");
  EXPECT_EQ(cells(17, 1, 2), "A ");
  EXPECT_EQ(window_table[ts().receive_window].saved_row, 2);
  EXPECT_EQ(cells(4, 1, 78), std::string(78, ' '));
}

TEST_F(TransceiveMode, BracketWithNoPortOpensTheDialogAndStaysInTransmitMode) {
  keys.type("[x\rB");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(run.rx_port, 0);
  // The dialog closed, two line ends followed, B was sent and shown on row 3.
  EXPECT_EQ(cells(17, 1, 1), "B");
  EXPECT_EQ(key_marks().size(), 4u);  // B: -...
  // ... and the dialog is open again after B.
  EXPECT_EQ(cells(11, 13, 63), "    You are currently set up for Com port number 0.");
}

TEST_F(TransceiveMode, ControlKeysAreHandedToTheSenderAndEchoed) {
  const std::vector<Mark> plain = marks_of_typed("ABCD");
  choose_com1();
  keys.type("AB\b\tC\rD");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // Backspace, Tab and Enter send nothing and take no time.
  EXPECT_EQ(key_marks(), plain);
  // Their echo: B overwritten by nothing (backspace back over it), C at the
  // tab stop of column 8, Enter back to column 1 where D lands.
  EXPECT_EQ(cells(15, 1, 8), "DB     C");
}

TEST_F(TransceiveMode, AnExtendedKeyIsTwoKeys) {
  choose_com1();
  // Cursor up: 0, then 0x48 = 'H'. Alt+X: 0, then 0x2D = '-', the speed step.
  keys.press(Keyboard::extended(0x48));
  keys.press(Keyboard::extended(0x2D));
  keys.type("Q", 20'000 * kMs);  // ends the receiving that the speed step starts
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(ts().speed_wpm, 24);
  EXPECT_EQ(ts().dit_ticks, 50);
  EXPECT_EQ(cells(15, 1, 1), "H");
  const std::vector<Mark> marks = key_marks();
  ASSERT_EQ(marks.size(), 8u);  // H ....  then Q --.-
  EXPECT_EQ(marks[0].length_ns, 48 * kMs);
  EXPECT_EQ(marks[4].length_ns, 150 * kMs);  // Q's first dah at 24 wpm
}

TEST_F(TransceiveMode, AnIdleLineFillsTheReceiveWindowWithBlanks) {
  choose_com1();
  for (int r = 4; r <= 12; ++r)  // mark the interior so blanks show
    for (int c = 1; c <= 78; ++c) pc_write8(0xB800, static_cast<uint16_t>((r * 80 + c) * 2), '#');
  keys.type("Z", 1'000 * 144 * kMs);  // a thousand receive calls of 144 ticks
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // Each call printed a blank, the window wrapped and scrolled: no '#' is left.
  for (int r = 4; r <= 12; ++r) EXPECT_EQ(cells(static_cast<uint16_t>(r), 1, 78), std::string(78, ' ')) << r;
}

// The receiver counts its ticks in rx_delay_count passes, whatever the
// sender's delay_count: it reads the receive port's modem status once per
// such tick (and once more at the start of each character, with no tick
// between). Counts of 0 are 65536 passes.
TEST_F(TransceiveMode, TheReceiverTicksInRxDelayCountPassesNotTheSendersCount) {
  struct Counts {
    int16_t delay_count, rx_delay_count;
  };
  for (const Counts& c : {Counts{993, 1489}, Counts{2000, 500}, Counts{1489, 993}, Counts{700, 0}}) {
    SCOPED_TRACE(testing::Message() << c.delay_count << " and " << c.rx_delay_count);
    fresh();
    run.delay_count = c.delay_count;
    run.rx_delay_count = c.rx_delay_count;
    choose_com1();
    const double passes = c.rx_delay_count == 0 ? 65536.0 : c.rx_delay_count;
    const double tick_ns = passes * m().clock.pass_ns();
    std::vector<int64_t> reads_at;
    m().ports.set_tracer([&](const PortAccess& a) {
      if (!a.write && a.port == 0x3FE) reads_at.push_back(m().clock.now_ns());
    });
    keys.type("Z", static_cast<int64_t>(3 * 144 * tick_ns));  // three receive calls of 144 ticks, then a key
    ASSERT_EQ(run_mode(), End::out_of_keys);
    m().ports.set_tracer(nullptr);
    size_t ticks = 0, off = 0;
    int64_t first_off = 0;
    for (size_t i = 1; i < reads_at.size(); ++i) {
      const int64_t gap = reads_at[i] - reads_at[i - 1];
      if (gap == 0) continue;  // the first read of a character
      ++ticks;
      if (std::abs(static_cast<double>(gap) - tick_ns) > 1.0 && off++ == 0) first_off = gap;
    }
    EXPECT_GE(ticks, 3u * 143u);
    EXPECT_EQ(off, 0u) << "the first tick off its length lasted " << first_off << " ns, not " << tick_ns;
  }
}

TEST_F(TransceiveMode, QuitClosesTheWindowsAndWritesTheBanner) {
  keys.type("}");
  ASSERT_EQ(run_mode(), End::program_exit);
  EXPECT_EQ(exit_status, 1);
  EXPECT_EQ(current_window, 0);
  std::string screen;
  int banner_row = -1;
  for (uint16_t r = 0; r < 25; ++r) {
    const std::string row = screen_row_text(r);
    if (banner_row < 0 && row.find("Thank-you") != std::string::npos) banner_row = r;
    screen += row;
  }
  ASSERT_GE(banner_row, 0) << screen;
  const auto row = [&](int i) { return screen_row_text(static_cast<uint16_t>(banner_row + i)); };
  const auto begins = [&](int i, const std::string& text) {
    EXPECT_EQ(row(i).substr(0, text.size()), text) << "banner row " << i;
  };
  begins(0, "               Thank-you for running Wavequiver!   Version 1.05");
  begins(2, "               Wavequiver is a product developed and sold by:");
  begins(4, "               The Wavequiver project");
  begins(5, "               Free software for radio amateurs");
  // Nothing of the windows is left.
  EXPECT_EQ(screen.find('\xC9'), std::string::npos);
  EXPECT_EQ(screen.find("Speed"), std::string::npos);
  EXPECT_TRUE(sim_key_edges().empty() || !sim_key_down());
}

// Bits 0 (timer 2 gate) and 1 (speaker data) of port 0x61 both set.
bool speaker_gate_open() { return (port_read(0x61) & 0x03) == 0x03; }

TEST_F(TransceiveMode, TheSpeakerGateIsOpenFromEntryAndStaysOpenAfterQuit) {
  port_write(0x61, 0x00);  // closed before the mode starts
  enter();
  EXPECT_TRUE(speaker_gate_open());
  keys.type("}");
  fresh();
  port_write(0x61, 0x00);
  ASSERT_EQ(run_mode(), End::program_exit);
  EXPECT_TRUE(speaker_gate_open());
}

struct BannerCase {
  const char* typed;
  uint8_t cursor_row;   // the transmit window's cursor, where the last close leaves it
  uint16_t banner_row;  // the row "Thank-you" ends on
};

void PrintTo(const BannerCase& c, std::ostream* os) { *os << c.typed; }

class QuitBanner : public TransceiveTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(QuitBanner, StartsBelowTheCursorTheLastCloseLeft) {
  const BannerCase& c = GetParam();
  const std::string before_quit = std::string(c.typed).substr(0, std::string(c.typed).size() - 1);
  // Where the transmit window's cursor is when '}' is read.
  keys.type(before_quit);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  ASSERT_EQ(current_window, ts().transmit_window);
  ASSERT_EQ(bios_get_cursor(0).row, c.cursor_row) << c.typed;

  keys.keys.clear();
  fresh();
  keys.type(c.typed);
  ASSERT_EQ(run_mode(), End::program_exit);
  const std::string thanks = "               Thank-you for running Wavequiver!   Version 1.05";
  const std::string maker = "               Wavequiver is a product developed and sold by:";
  EXPECT_EQ(screen_row_text(c.banner_row).substr(0, thanks.size()), thanks) << c.typed;
  EXPECT_EQ(screen_row_text(static_cast<uint16_t>(c.banner_row + 2)).substr(0, maker.size()), maker);
  for (uint16_t r = 0; r < c.banner_row; ++r) EXPECT_EQ(screen_row_text(r), std::string(80, ' ')) << r;
}

INSTANTIATE_TEST_SUITE_P(Cursors, QuitBanner,
                         ::testing::Values(BannerCase{"}", 15, 16},  // the line end first, then the banner
                                                                     // each '[' (its port dialog left without a number)
                                                                     // gives two line ends; near the bottom the
                                                                     // banner's own line ends scroll the screen up
                                           BannerCase{"[x\r}", 17, 18}, BannerCase{"[x\r[x\r[x\r}", 21, 18}));

TEST_F(TransceiveMode, APortDialogAfterASpeedStepLeavesTheReceiveWindowActive) {
  // No port: '+' steps the speed, then the dialog opens; nothing valid is typed.
  keys.type("+x\r");
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // The line ends after transmit mode and after the (skipped) receive loop both
  // went into the receive window: its cursor is two rows below entry's.
  EXPECT_EQ(window_table[ts().receive_window].saved_row, 4);
  EXPECT_EQ(window_table[ts().receive_window].saved_col, 1);

  // And directly: the window active when the dialog closes.
  keys.keys.clear();
  fresh();
  enter();
  speed_step(transceive_state, '+');
  keys.type("x\r");
  receive_port_dialog(run);
  EXPECT_EQ(current_window, ts().receive_window);
}

}  // namespace
