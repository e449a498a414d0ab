// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer's words among the typed keys: the reads of dialogs and
// menus see typed keys only and leave the keyer's words queued in order;
// the transmit step's read takes everything in the order it came.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/keyboard/keyboard.h"
#include "platform/net/net_keyer.h"
#include "platform/pc.h"
#include "tests/support/table.h"
#include "tests/support/test_machine.h"

namespace {

class KeyerQueue : public MachineTest {
 protected:
  void queue_mixed() {
    Keyboard& kb = m().keyboard;
    kb.push(Keyboard::ascii('a'));
    kb.push(Keyboard::keyer(KEYER_TEXT, 'X'));
    kb.push(Keyboard::extended(SCAN_UP));
    kb.push(Keyboard::keyer(KEYER_SPEED, 30));
    kb.push(Keyboard::ascii('b'));
  }
};

TEST_F(KeyerQueue, TypedReadsPassOverTheKeyersWordsAndLeaveThemInOrder) {
  queue_mixed();
  EXPECT_EQ(kb_getch(), 'a');
  EXPECT_EQ(kb_getch(), KEY_EXTENDED);
  EXPECT_EQ(kb_getch(), SCAN_UP);
  EXPECT_EQ(kb_getch(), 'b');
  // Only the keyer's words are left: a typed read waits for a typed key.
  keys.press(Keyboard::ascii('c'), 5'000'000);
  EXPECT_EQ(kb_getch(), 'c');
  EXPECT_TRUE(kb_hit());
  const KeyRead text = kb_read();
  EXPECT_EQ(text.tag, KEYER_TEXT);
  EXPECT_EQ(text.code, 'X');
  const KeyRead speed = kb_read();
  EXPECT_EQ(speed.tag, KEYER_SPEED);
  EXPECT_EQ(speed.code, 30);
  EXPECT_FALSE(kb_hit());
  EXPECT_THROW(kb_getch(), OutOfKeys);  // nothing left to wait for
}

TEST_F(KeyerQueue, TheTransmitReadTakesEverythingAsItCame) {
  queue_mixed();
  using Read = std::tuple<uint8_t, uint8_t>;
  std::vector<Read> got;
  for (int i = 0; i < 6; ++i) {
    const KeyRead r = kb_read();
    got.emplace_back(r.code, r.tag);
  }
  EXPECT_EQ(got, (std::vector<Read>{
                     {'a', 0}, {'X', KEYER_TEXT}, {KEY_EXTENDED, 0}, {SCAN_UP, 0}, {30, KEYER_SPEED}, {'b', 0}}));
}

TEST_F(KeyerQueue, DiscardingTypedKeysKeepsTheKeyersWordsAndAFlushEmptiesAll) {
  queue_mixed();
  keys.press(Keyboard::ascii('z'), 1'000'000);
  EXPECT_EQ(kb_discard_and_getch(), 'z');
  ASSERT_EQ(m().keyboard.queue.size(), 2u);
  EXPECT_EQ(kb_read().code, 'X');
  queue_mixed();
  kb_flush();
  EXPECT_FALSE(kb_hit());
}

// Words the keyer queues and the terminal's keys never meet: a typed key
// has a tag of 0 whatever its byte, an extended key's scan byte included.
TEST(KeyerWords, OnlyTaggedWordsWithAValueAreTheKeyers) {
  expect_table<uint16_t, uint8_t>(
      {
          {Keyboard::ascii('A'), 0},
          {Keyboard::ascii(0xFF), 0},
          {Keyboard::extended(0xF0), 0},  // no such scan code, and still typed
          {Keyboard::keyer(KEYER_TEXT, 'A'), KEYER_TEXT},
          {Keyboard::keyer(KEYER_REPLY, 1), KEYER_REPLY},
          {Keyboard::keyer(KEYER_SPEED_DOWN, 2), KEYER_SPEED_DOWN},
          {static_cast<uint16_t>(0xEF41), 0},
          {static_cast<uint16_t>(0xF541), 0},
      },
      keyer_tag);
}

TEST(KeyerSenders, BoundToLoopbackOnlyLoopbackSendersAreTaken) {
  expect_table<std::tuple<uint32_t, uint32_t>, bool>(
      {
          {{0x7F000001, 0x7F000001}, true},
          {{0x7F000001, 0x7F000002}, true},  // 127.0.0.2: this host
          {{0x7F000001, 0x7FFFFFFF}, true},
          {{0x7F000001, 0x80000001}, false},  // 128.0.0.1: just past the loopback net
          {{0x7F000001, 0x7EFFFFFF}, false},
          {{0x7F000001, 0xC0000202}, false},  // this host's own network address too
          {{0x7F000001, 0x00000000}, false},
          {{0x00000000, 0xC0000202}, true},  // bound to every address: anyone
          {{0xC0000202, 0x0A000001}, true},
      },
      keyer_sender_allowed);
}

}  // namespace
