// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/receiver.h"

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <set>
#include <string>

#include "platform/pc.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/sim_interface.h"
#include "platform/sim_hooks.h"
#include "tests/morse/morse_fixture.h"

namespace {

class RxTest : public ReceiverTest {
 protected:
  uint16_t receive(uint16_t unit) { return receive_morse_char(kPort, unit, kRxDelay); }
};

// unit 144: half 72, eighth 18, mark cap 216.
constexpr uint16_t kUnit = 144;
constexpr uint32_t kDit = kUnit / 3;

TEST_F(RxTest, IdleLineGivesSpaceAfterExactlyUnitTicks) {
  for (uint16_t unit : {69, 144, 145, 720}) {
    play(TickLine{});
    EXPECT_EQ(receive(unit), ' ') << unit;
    EXPECT_EQ(ticks_now(), unit);
    // One at the start and one after every tick but the last, which reaches the cap.
    EXPECT_EQ(samples_, unit) << unit;
    EXPECT_EQ(receive(unit), ' ') << unit;
    EXPECT_EQ(ticks_now(), 2u * unit);
  }
}

TEST_F(RxTest, SteadySignalGivesDashAfterSixCappedMarks) {
  const struct { uint16_t unit, mark_cap; } cases[] = {{144, 216}, {145, 218}, {69, 104}, {720, 1080}};
  for (const auto& c : cases) {
    TickLine line;
    line.after = true;
    play(line);
    EXPECT_EQ(receive(c.unit), '-') << c.unit;
    EXPECT_EQ(ticks_now(), 6u * c.mark_cap + 5) << c.unit;
    // One sample to start, none on a tick that reaches the cap: 1 + 6 x
    // (cap - 1) for the marks and one per one-tick space.
    EXPECT_EQ(samples_, 6u * c.mark_cap) << c.unit;
    EXPECT_EQ(receive(c.unit), '-') << c.unit;
    EXPECT_EQ(ticks_now(), 2 * (6u * c.mark_cap + 5)) << c.unit;
    EXPECT_EQ(samples_, 12u * c.mark_cap) << c.unit;
  }
}

TEST_F(RxTest, AAtTheExpectedSpeedEndsWithItsSpaceMeasurement) {
  const struct {
    uint32_t space_after;
    uint64_t ends_at;  // ticks
  } cases[] = {
      {3 * kDit, 48 + 48 + 144 + 144},  // the space timer reaches unit
      {400, 48 + 48 + 144 + 144},       // a longer pause still stops at unit
      {73, 48 + 48 + 144 + 73},         // the line rises after more than half a unit
  };
  for (const auto& c : cases) {
    play(TickLine{}.code(".-", kDit).space(c.space_after).mark(kDit));
    EXPECT_EQ(receive(kUnit), 'A') << c.space_after;
    EXPECT_EQ(ticks_now(), c.ends_at) << c.space_after;
  }
}

// One tick either side of the noise and dit/dah boundaries: a first mark of m
// ticks, a short space, a dit, then the end: noise leaves E, a dit makes I,
// a dah N.
TEST_F(RxTest, MarkBoundaries) {
  const struct {
    uint32_t m;
    char expected;
  } cases[] = {{1, 'E'}, {18, 'E'}, {19, 'I'}, {72, 'I'}, {73, 'N'}, {216, 'N'}};
  for (const auto& c : cases) {
    play(TickLine{}.mark(c.m).space(10).mark(kDit).space(kUnit));
    EXPECT_EQ(receive(kUnit), c.expected) << "mark of " << c.m;
  }
}

TEST_F(RxTest, SpaceBoundary) {
  const struct {
    uint32_t s;
    const char* expected;  // two calls: the character, then what the pause after it gives
  } cases[] = {{71, "I "}, {72, "I "}, {73, "EE"}, {74, "EE"}};
  for (const auto& c : cases) {
    play(TickLine{}.mark(kDit).space(c.s).mark(kDit).space(kUnit + kUnit));
    std::string got;
    got += static_cast<char>(receive(kUnit));
    got += static_cast<char>(receive(kUnit));
    EXPECT_EQ(got, c.expected) << "space of " << c.s;
  }
}

// A mark longer than the cap is a dah at the cap; the space timer then ends
// after one tick and the rest is a further element (here 39 ticks: a dit).
TEST_F(RxTest, MarkBeyondTheCapSplits) {
  play(TickLine{}.mark(216 + 40).space(kUnit));
  EXPECT_EQ(receive(kUnit), 'N');
}

TEST_F(RxTest, SixElementCodes) {
  const struct {
    const char* code;
    uint16_t expected;
  } cases[] = {
      {"-...-", '='},  {"...-.-", 0x84}, {"-.--.-", '('}, {"..--.-", '-'},
      {"..--..", '?'}, {".-.-.-", '.'},  {"--..--", ','}, {"-.-.-.", ';'},
  };
  for (const auto& c : cases) {
    play(TickLine{}.code(c.code, kDit).space(3 * kDit));
    EXPECT_EQ(receive(kUnit), c.expected) << c.code;  // the whole 16 bits: 0x0084, not 0xFF84
  }
}

TEST_F(RxTest, ColonIsMeasuredToItsEnd) {
  // ---... is index 120, the last below the early end: its space is timed.
  play(TickLine{}.code("---...", kDit).space(100).mark(kDit));
  EXPECT_EQ(receive(kUnit), ':');
  const uint64_t marks_and_gaps = 3 * 144 + 3 * 48 + 5 * 48;
  EXPECT_EQ(ticks_now(), marks_and_gaps + 100);
}

// Indexes 121-127 end the character on the sixth mark's last sample, with no
// space measured; the pause after it is the next call's, and gives " " when it
// passes half a unit.
TEST_F(RxTest, EarlyEndFrom121) {
  const char* codes[] = {"---..-", "---.-.", "---.--", "----..", "----.-", "-----.", "------"};
  for (const char* code : codes) {
    for (uint32_t pause : {72u, 73u}) {
      TickLine line = TickLine{}.code(code, kDit);
      uint64_t sixth_end = 0;
      for (const auto& r : line.runs) sixth_end += r.samples;
      play(line.space(pause).code(".", kDit).space(kUnit));
      EXPECT_EQ(receive(kUnit), '-') << code;
      EXPECT_EQ(ticks_now(), sixth_end) << code;
      EXPECT_EQ(receive(kUnit), pause > 72 ? ' ' : 'E') << code << " pause " << pause;
    }
  }
}

// Seven elements run past the 128-entry table: "-" like any code without a
// character, and nothing read beyond it.
TEST_F(RxTest, SevenElementCodesGiveDash) {
  for (const char* code : {".......", "---...-", "-.-.-..", "......-"}) {
    play(TickLine{}.code(code, kDit).space(kUnit));
    EXPECT_EQ(receive(kUnit), '-') << code;
  }
}

// A spike, then a line that stays low: the wait for a real mark is bounded by
// unit ticks of noise, and the character so far is returned.
TEST_F(RxTest, QuietLineAfterASpikeStillReturns) {
  const struct {
    const char* name;
    TickLine line;
    uint16_t expected;
    uint64_t ends_at;
  } cases[] = {
      {"spike at the start", TickLine{}.mark(18), ' ', 144},
      {"spike of one tick", TickLine{}.mark(1), ' ', 144},
      {"spike inside E", TickLine{}.mark(kDit).space(10).mark(5), 'E', 48 + 10 + 144},
  };
  for (const auto& c : cases) {
    play(c.line);
    EXPECT_EQ(receive(kUnit), c.expected) << c.name;
    EXPECT_EQ(ticks_now(), c.ends_at) << c.name;
  }
}

TEST_F(RxTest, ChatteringLineStillReturns) {
  TickLine line;
  for (int i = 0; i < 1000; ++i) line.mark(3).space(2);
  play(line);
  EXPECT_EQ(receive(kUnit), ' ');
  EXPECT_LE(ticks_now(), kUnit + 18u);
}

// The same kind of line on the simulated interface's receive line, edges at
// whole ticks, read through carrier detect of each receive port.
class InterfaceRxTest : public MachineTest {
 protected:
  int64_t tick_ns() const { return std::llround(1489 * machine().clock.pass_ns()); }
  static constexpr uint16_t kRxDelay = 1489;
};

TEST_F(InterfaceRxTest, ThroughTheSimulatedInterface) {
  const TickLine line = TickLine{}.code(".-", kDit).space(3 * kDit).code("------", kDit).space(73).code(".", kDit);
  for (uint16_t port : {0x3FE, 0x2FE, 0x3EE, 0x2EE}) {
    boot(test_settings());
    std::vector<LineEdge> edges;
    int64_t at = 0;
    for (const TickLine::Run& r : line.runs) {
      edges.push_back({at * tick_ns(), r.level});
      at += r.samples;
    }
    edges.push_back({at * tick_ns(), line.after});
    sim_set_rx_source(make_edges_source(edges));
    const int64_t start = m().clock.now_ns();
    std::string got;
    for (int i = 0; i < 5; ++i) got += static_cast<char>(receive_morse_char(port, kUnit, kRxDelay));
    EXPECT_EQ(got, "A- E ") << std::hex << port;
    // A (ends when its space reaches unit), ------ (ends on its last mark),
    // the pause, E, then an idle unit.
    const int64_t a = 48 + 48 + 144 + 144, dashes = 6 * 144 + 5 * 48;
    EXPECT_EQ(m().clock.now_ns() - start, (a + dashes + 73 + 48 + 144 + 144) * tick_ns()) << std::hex << port;
  }
}

// Every entry, by index: the listed characters, "-" everywhere else.
TEST(DecodeTable, HoldsTheListedCharactersAndDashElsewhere) {
  std::array<uint8_t, 128> expected;
  expected.fill('-');
  const std::pair<int, uint8_t> listed[] = {
      {0, ' '},   {1, ' '},  {2, 'E'},  {3, 'T'},   {4, 'I'},   {5, 'A'},   {6, 'N'},  {7, 'M'},  {8, 'S'},  {9, 'U'},
      {10, 'R'},  {11, 'W'}, {12, 'D'}, {13, 'K'},  {14, 'G'},  {15, 'O'},  {16, 'H'}, {17, 'V'}, {18, 'F'}, {20, 'L'},
      {22, 'P'},  {23, 'J'}, {24, 'B'}, {25, 'X'},  {26, 'C'},  {27, 'Y'},  {28, 'Z'}, {29, 'Q'}, {32, '5'}, {33, '4'},
      {35, '3'},  {39, '2'}, {47, '1'}, {48, '6'},  {49, '='},  {50, '/'},  {56, '7'}, {60, '8'}, {62, '9'}, {63, '0'},
      {69, 0x84}, {76, '?'}, {85, '.'}, {106, ';'}, {109, '('}, {115, ','}, {120, ':'}};
  for (const auto& [index, ch] : listed) expected[static_cast<size_t>(index)] = ch;
  for (size_t i = 0; i < 128; ++i) EXPECT_EQ(decode_table[i], expected[i]) << "index " << i;
}

}  // namespace
