// SPDX-License-Identifier: GPL-3.0-or-later
// A logger's requests in transceive mode, taken as the network keyer hands
// them over: text sent and shown as typed keys are but never acted on as
// commands, speeds set as the speed commands set them, then back to receiving.
#include "app/network_keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/transceive_fixture.h"

namespace {

using Kind = KeyerRequest::Kind;

class NetworkKeyer : public TransceiveTest {
 protected:
  static std::string screen_text() {
    std::string all;
    for (uint16_t row = 0; row < 25; ++row) all += screen_row_text(row) + "\n";
    return all;
  }
  // Hands the requests over before the mode starts (they wait in the queue
  // as they would behind a character being sent) and runs it, with no
  // receive port chosen, until it waits for a typed key.
  void run_with(const std::vector<KeyerRequest>& requests) {
    for (const KeyerRequest& r : requests) keyer_take(keyer_state, r);
    ASSERT_EQ(run_mode(), End::out_of_keys);
  }
};

// '/' is keyed (-..-.), '}', '{', '[', ']' and '+' have no code: each is
// shown and nothing else. The receive port dialog, which follows every typed
// key while no port is chosen, is the operator's and does not open.
TEST_F(NetworkKeyer, CommandCharactersInItsTextAreSentAndShownNeverActedOn) {
  run_with({{Kind::text, 0, "e/}{[]e"}});
  EXPECT_EQ(key_marks().size(), 1u + 5u + 1u);
  EXPECT_EQ(cells(15, 1, 8), "E/}{[]E ");
  EXPECT_EQ(screen_text().find("Com port"), std::string::npos);
  EXPECT_EQ(screen_text().find("Enter a speed"), std::string::npos);
  EXPECT_EQ(ts().speed_wpm, 25);
}

TEST_F(NetworkKeyer, TextIsShownUpperCasedAfterItsMorse) {
  std::string shown_at_edges;
  m().ports.set_tracer([&](const PortAccess& a) {
    if (a.write && a.port == 0x2EC) shown_at_edges += cells(15, 1, 2);
  });
  run_with({{Kind::text, 0, "te"}});
  m().ports.set_tracer(nullptr);
  EXPECT_EQ(cells(15, 1, 3), "TE ");
  // At T's two edges nothing is shown yet; at E's, the T.
  EXPECT_EQ(shown_at_edges, "    T T ");
}

// A speed is held to 5-52 as it is set, shown in the status line and keyed:
// the E after each is a dit of the table's length.
TEST_F(NetworkKeyer, SpeedsAreSetShownAndKeyedInTheirPlaceInTheQueue) {
  run_with({{Kind::speed, 40, {}},
            {Kind::text, 0, "e"},
            {Kind::speed_step, 2, {}},
            {Kind::text, 0, "e"},
            {Kind::speed, 52, {}},
            {Kind::speed_step, 2, {}},
            {Kind::text, 0, "e"},
            {Kind::speed, 5, {}},
            {Kind::speed_step, -2, {}},
            {Kind::text, 0, "e"}});
  std::vector<int64_t> lengths;
  for (const Mark& mk : key_marks()) lengths.push_back(mk.length_ns / kMs);
  // 40 wpm: 30 ticks; 42: 28; 52 (54 held): 23; 5 (3 held): 240.
  EXPECT_EQ(lengths, (std::vector<int64_t>{30, 28, 23, 240}));
  EXPECT_EQ(ts().speed_wpm, 5);
  EXPECT_EQ(cells(1, 1, 11), " Speed = 5 ");
}

// What an abort or a reset leaves of what was queued before it: nothing,
// unless word mode is on, which only a reset turns off. A reset also brings
// the speed back to 25 wpm. The marks count what was keyed.
TEST_F(NetworkKeyer, AbortAndResetEmptyTheQueueUnlessWordModeHoldsIt) {
  struct Row {
    std::vector<KeyerRequest> requests;
    size_t marks;
    int16_t speed_wpm;
  };
  const KeyerRequest eee{Kind::text, 0, "eee"};
  const KeyerRequest abort{Kind::abort, 0, {}};
  const KeyerRequest reset{Kind::reset, 0, {}};
  const KeyerRequest word_mode{Kind::word_mode, 0, {}};
  const KeyerRequest fast{Kind::speed, 40, {}};
  const Row rows[] = {
      {{eee}, 3, 25},
      {{eee, abort}, 0, 25},
      {{eee, abort, eee}, 3, 25},
      {{word_mode, eee, abort}, 3, 25},
      {{word_mode, eee, reset}, 0, 25},
      {{word_mode, reset, eee, abort}, 0, 25},
      {{fast, eee}, 3, 40},
      {{fast, eee, reset}, 0, 25},
      {{fast, eee, reset, fast}, 0, 40},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    fresh();
    keyer_state = KeyerState{};
    run_with(rows[i].requests);
    EXPECT_EQ(key_marks().size(), rows[i].marks) << "row " << i;
    EXPECT_EQ(ts().speed_wpm, rows[i].speed_wpm) << "row " << i;
  }
}

}  // namespace
