// SPDX-License-Identifier: GPL-3.0-or-later
// The type-ahead queue's bound: a key that does not fit is refused with the
// bell, and the keys already waiting come out whole and in order.
#include <cstdint>

#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "platform/video/video_hardware.h"
#include "tests/support/test_machine.h"

namespace {

class TypeAhead : public MachineTest {
 protected:
  // A distinct key word for every place in the queue (extended keys included).
  static uint16_t word(size_t i) { return static_cast<uint16_t>(i * 7 + 1); }
};

TEST_F(TypeAhead, KeysPastTheBoundAreRefusedWithTheBellAndTheRestComeOutInOrder) {
  constexpr size_t kExtra = 5;
  Keyboard& kb = m().keyboard;
  size_t taken = 0;
  for (size_t i = 0; i < KEYBOARD_TYPE_AHEAD_MAX + kExtra; ++i) taken += kb.push(word(i)) ? 1 : 0;
  EXPECT_EQ(taken, KEYBOARD_TYPE_AHEAD_MAX);
  EXPECT_EQ(kb.refused, kExtra);
  EXPECT_EQ(pc_video().bells, kExtra) << "one bell per refused key";
  ASSERT_EQ(kb.queue.size(), KEYBOARD_TYPE_AHEAD_MAX);
  EXPECT_EQ(kb.queue.front(), word(0));
  EXPECT_EQ(kb.queue.back(), word(KEYBOARD_TYPE_AHEAD_MAX - 1)) << "the refused keys are the late ones";

  // A key read makes room for exactly one more.
  kb_getch();
  EXPECT_TRUE(kb.push(0x1234));
  EXPECT_FALSE(kb.push(0x1235));
  EXPECT_EQ(kb.queue.back(), 0x1234);
  EXPECT_EQ(pc_video().bells, kExtra + 1);
}

TEST_F(TypeAhead, AQueueOneShortOfTheBoundTakesOneMoreWithoutABell) {
  Keyboard& kb = m().keyboard;
  for (size_t i = 0; i + 1 < KEYBOARD_TYPE_AHEAD_MAX; ++i) ASSERT_TRUE(kb.push(word(i)));
  EXPECT_TRUE(kb.push(word(KEYBOARD_TYPE_AHEAD_MAX - 1)));
  EXPECT_EQ(pc_video().bells, 0u);
  EXPECT_EQ(kb.refused, 0u);
}

}  // namespace
