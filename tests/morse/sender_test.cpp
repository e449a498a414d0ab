// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morse/pc_hardware.h"
#include "tests/morse/morse_fixture.h"

namespace {

constexpr uint16_t kDelay = 993;  // one tick = 1 ms at the default pass length
constexpr int64_t kTickNs = 1'000'000;

// One key state and how long it is held: the divisor and key value written at its start, then the
// ticks until the next element begins or the call returns.
struct Element {
  uint16_t divisor;
  uint8_t key;
  int64_t ticks;
  bool operator==(const Element&) const = default;
};

// Used by the test library when a comparison fails. The key is widened to int because a uint8_t
// would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Element& e) {
  return os << "{div " << e.divisor << ", key " << int{e.key} << ", " << e.ticks << " ticks}";
}

class SenderTest : public TracedMachineTest {
 protected:
  // Sends ch and reads its elements back from the port traffic: the mode byte
  // first, then for every element exactly divisor low, divisor high, key.
  std::vector<Element> send(uint16_t ch, uint16_t dit, uint16_t tone_hz = 30000) {
    // Drops what start-up or an earlier send left behind, so that entry 0 is this call's mode
    // byte.
    trace.clear();
    const int64_t start = m().clock.now_ns();
    send_morse_char(ch, tone_hz, dit, kDelay);
    const int64_t end = m().clock.now_ns();
    std::vector<Element> out;
    EXPECT_FALSE(trace.empty());
    if (trace.empty()) return out;
    EXPECT_EQ(trace[0].access, (PortAccess{true, TIMER_CONTROL_PORT, 0xB6}));
    EXPECT_EQ(trace[0].at_ns, start);
    // Without the mode byte the writes must divide into threes. The loop below skips an incomplete
    // last group, so only this check reports one.
    EXPECT_EQ((trace.size() - 1) % 3, 0u) << "writes not in whole elements";
    for (size_t i = 1; i + 2 < trace.size(); i += 3) {
      const PortAccess& lo = trace[i].access;
      const PortAccess& hi = trace[i + 1].access;
      const PortAccess& key = trace[i + 2].access;
      EXPECT_TRUE(lo.write && lo.port == TIMER2_DATA_PORT) << "element " << i / 3;
      EXPECT_TRUE(hi.write && hi.port == TIMER2_DATA_PORT) << "element " << i / 3;
      EXPECT_TRUE(key.write && key.port == KEY_PORT) << "element " << i / 3;
      EXPECT_EQ(trace[i].at_ns, trace[i + 2].at_ns) << "time passed inside an element's writes";
      // The last element has no successor, so it is measured to the return of the call. This works
      // because the sender waits out the closing gap before it returns.
      const int64_t next = i + 3 < trace.size() ? trace[i + 3].at_ns : end;
      const int64_t len = next - trace[i + 2].at_ns;
      EXPECT_EQ(len % kTickNs, 0);
      // The divisor arrives as two bytes, low first: 39 is written as 39 then 0, and 62819 as 0x63
      // then 0xF5.
      out.push_back({static_cast<uint16_t>(lo.value | hi.value << 8), key.value, len / kTickNs});
    }
    return out;
  }
};

// 39 is the whole part of the PC timer's rate, about 1.19 MHz, divided by send's default tone of
// 30000. Cases with another tone must spell out their divisor.
Element mark(int64_t ticks) { return {39, 1, ticks}; }
// The divisor of a gap stays 19 whatever tone is asked for, as the out-of-range tone cases below
// also expect.
Element gap(int64_t ticks) { return {19, 0, ticks}; }

struct KeyingCase {
  const char* name;
  uint16_t ch;
  uint16_t dit;
  std::vector<Element> expected;
};

// A character ends with a gap of three dits, and its inner gaps are one dit. A space has no mark:
// it is two key-up elements, 3 x 48 = 144 ticks and then 48.
TEST_F(SenderTest, KeysElementsWithExactTickCounts) {
  const std::vector<KeyingCase> cases = {
      {"E at 48", 'E', 48, {mark(48), gap(144)}},
      {"A at 48", 'A', 48, {mark(48), gap(48), mark(144), gap(144)}},
      {"0 at 23",
       '0',
       23,
       {mark(69), gap(23), mark(69), gap(23), mark(69), gap(23), mark(69), gap(23), mark(69), gap(69)}},
      {"space at 48", ' ', 48, {gap(144), gap(48)}},
      {"T at 1", 'T', 1, {mark(3), gap(3)}},
      {"E at 255", 'E', 255, {mark(255), gap(765)}},
  };
  for (const KeyingCase& c : cases) {
    EXPECT_EQ(send(c.ch, c.dit), c.expected) << c.name;
  }
}

TEST_F(SenderTest, CharactersOutsideTheTableWriteOnlyTheModeByte) {
  // 0x0141 and 0xFF41 have the low byte of 'A', so they would be keyed if only the low byte were
  // looked up. The lower-case 'a' shows that the sender does not fold case.
  const uint16_t outside[] = {'a', 0x0D, 0x0A, '=', '+', 0x0141, 0x0041 | 0xFF00, 0xFF80, 0x00, '!'};
  for (uint16_t ch : outside) {
    trace.clear();
    const int64_t before = m().clock.now_ns();
    send_morse_char(ch, 30000, 48, kDelay);
    EXPECT_EQ(accesses(), (std::vector<PortAccess>{{true, TIMER_CONTROL_PORT, 0xB6}})) << "ch " << ch;
    // A refused character takes no time either, so it adds nothing to the gap between its
    // neighbours.
    EXPECT_EQ(m().clock.now_ns(), before) << "ch " << ch;
  }
}

// The keying of every table character, read back as dits and dahs, against the
// International Morse code (with this program's "-" and parentheses).
TEST_F(SenderTest, EveryTableCharacterKeysItsCode) {
  const struct {
    char ch;
    const char* code;
  } reference[] = {
      {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},      {'F', "..-."},
      {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},   {'K', "-.-"},    {'L', ".-.."},
      {'M', "--"},     {'N', "-."},     {'O', "---"},    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},
      {'S', "..."},    {'T', "-"},      {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},
      {'Y', "-.--"},   {'Z', "--.."},   {'1', ".----"},  {'2', "..---"},  {'3', "...--"},  {'4', "....-"},
      {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},  {'9', "----."},  {'0', "-----"},
      {'-', "-...-"},  {'?', "..--.."}, {':', "---..."}, {'(', "-.--.-"}, {')', "-.--.-"}, {'.', ".-.-.-"},
      {',', "--..--"}, {';', "-.-.-."}, {'/', "-..-."},
  };
  // A dit of 5 keeps the two mark lengths, 5 and 15 ticks, distinct and the simulated run short.
  constexpr uint16_t dit = 5;
  for (const auto& r : reference) {
    const std::vector<Element> els = send(static_cast<uint8_t>(r.ch), dit);
    std::string code;
    for (size_t i = 0; i < els.size(); ++i) {
      // Marks and gaps must alternate, starting with a mark, so the parity of the index tells
      // which is expected.
      const bool is_mark = i % 2 == 0;
      const bool last = i + 1 == els.size();
      ASSERT_EQ(els[i].key, is_mark ? 1 : 0) << r.ch;
      ASSERT_EQ(els[i].divisor, is_mark ? 39 : 19) << r.ch;
      if (is_mark) {
        // Any other length becomes '?', which is in no reference code, so the comparison at the
        // end fails and shows where the wrong mark was.
        code += els[i].ticks == dit ? '.' : els[i].ticks == 3 * dit ? '-' : '?';
      } else {
        EXPECT_EQ(els[i].ticks, last ? 3 * dit : dit) << r.ch << " gap " << i / 2;
      }
    }
    EXPECT_EQ(code, r.code) << r.ch;
  }
}

// Values no caller passes: no division by zero, no wrapped divisor, no dah that
// wraps to less than a dit, no 65536-tick dit from a 0.
TEST_F(SenderTest, OutOfRangeArgumentsStaySound) {
  // Tones of 0 and 18 Hz are expected to give the same divisor as 19 Hz. A dit of 0 is keyed as 1.
  // A dah is three dits up to the 16-bit limit: 3 x 21845 is exactly 65535, while 3 x 30000 =
  // 90000 is held at 65535.
  const struct {
    const char* name;
    uint16_t ch, dit, tone_hz;
    std::vector<Element> expected;
  } cases[] = {
      {"tone 18 Hz", 'E', 2, 18, {{62819, 1, 2}, gap(6)}},
      {"tone 0 Hz", 'E', 2, 0, {{62819, 1, 2}, gap(6)}},
      {"tone 19 Hz", 'E', 2, 19, {{62819, 1, 2}, gap(6)}},
      {"tone 65535 Hz", 'E', 2, 65535, {{18, 1, 2}, gap(6)}},
      {"dit 0", 'A', 0, 30000, {mark(1), gap(1), mark(3), gap(3)}},
      {"dit 300", 'E', 300, 30000, {mark(300), gap(900)}},
      {"dit 21845", 'T', 21845, 30000, {mark(65535), gap(65535)}},
      {"dit 30000", 'T', 30000, 30000, {mark(65535), gap(65535)}},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.ch, c.dit, c.tone_hz), c.expected) << c.name;
}

TEST_F(SenderTest, ParenthesesKeyAlike) { EXPECT_EQ(send('(', 48), send(')', 48)); }

// Key-down to key-down, key-up to key-up: where words and characters meet.
TEST_F(SenderTest, GapsBetweenCharactersAndWords) {
  // The three dits that close A are all there is in "AB". Each space adds its own 3 + 1 dits,
  // which gives 7, 11 and 15.
  const struct {
    const char* text;
    int64_t gap_dits;  // end of A's last mark to the start of B's first mark
  } cases[] = {{"AB", 3}, {"A B", 7}, {"A  B", 11}, {"A   B", 15}};
  constexpr uint16_t dit = 48;
  for (const auto& c : cases) {
    // Cleared once for each text and not for each character, as send() would do, because the gap
    // measured here spans several calls.
    trace.clear();
    for (const char* p = c.text; *p; ++p) send_morse_char(static_cast<uint8_t>(*p), 30000, dit, kDelay);
    std::vector<TimedAccess> keys;
    for (const TimedAccess& t : trace) {
      if (t.access.port == KEY_PORT) keys.push_back(t);
    }
    // A (.-) is key writes 0-3, its last mark ending at write 3; B's first mark is the next 1.
    ASSERT_GE(keys.size(), 5u) << c.text;
    // A's writes are 1, 0, 1, 0, so entry 3 is the key-up that ends its dah.
    ASSERT_EQ(keys[3].access.value, 0) << c.text;
    size_t b = 4;
    while (b < keys.size() && keys[b].access.value == 0) ++b;  // a space writes 0 twice
    // Stops here if no mark followed, before the index is used to read past the end.
    ASSERT_LT(b, keys.size()) << c.text;
    EXPECT_EQ(keys[b].at_ns - keys[3].at_ns, c.gap_dits * dit * kTickNs) << c.text;
  }
}

}  // namespace
