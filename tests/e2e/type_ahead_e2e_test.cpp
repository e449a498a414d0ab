// SPDX-License-Identifier: GPL-3.0-or-later
// A paste larger than the type-ahead queue into the real binary: the keys
// that do not fit are refused with the bell, the program keeps reading the
// terminal, and Ctrl-C typed after it ends the program at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"

namespace {

constexpr size_t kTypeAheadMax = 65536;             // the keyboard's bound
constexpr size_t kPasteBytes = 32 * kTypeAheadMax;  // 2 MB

TEST(TypeAheadE2E, APasteLargerThanTheQueueRingsTheBellAndCtrlCStillEndsItAtOnce) {
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}};
  TermSession s(o);
  ASSERT_NO_FATAL_FAILURE(start_on_port_at(s, 1, 5));  // the port (COM1), then the speed: 5 wpm
  // Keyed at 5 wpm, an E every half second: the queue cannot drain meanwhile.
  // type() returns only once the program has taken all but what the pty holds.
  const auto pasted = std::chrono::steady_clock::now();
  s.type(std::string(kPasteBytes, 'e'));
  const double paste_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - pasted).count();
  std::printf("    %zu bytes pasted in %.2f s\n", kPasteBytes, paste_s);
  // Taken at the terminal's pace, not the keying's (which would need hours):
  // nothing behind the paste waits for the queue.
  EXPECT_LT(paste_s, 30.0);
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return t.bells() > 0; })) << s.screen_dump();
  EXPECT_FALSE(s.exited());
  // Ctrl-C behind the paste still ends the program at once: the break is seen
  // before the queue, which is full.
  const auto typed = std::chrono::steady_clock::now();
  s.type("\x03");
  ASSERT_EQ(s.wait_exit(2000), 1) << s.screen_dump();
  EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(1000));
  s.pump();
  EXPECT_NE(s.raw_output().find("wavequiver: stopped by Ctrl-C (break); the key line was released"), std::string::npos);
}

}  // namespace
