// SPDX-License-Identifier: GPL-3.0-or-later
// The sender under PTT on the virtual clock: the lead comes before a letter's
// first element and never inside a letter, and the elements keep their exact
// lengths (a dit at 25 wpm is 48 ms here, a letter's gap after it 144 ms).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "morse/sender.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "tests/support/table.h"
#include "tests/support/test_machine.h"

namespace {

class PttKeying : public MachineTest {
 protected:
  void SetUp() override {}
};

TEST_F(PttKeying, TheLeadComesBeforeALetterAndTheElementsKeepTheirLengths) {
  expect_table<std::tuple<bool, int, int, std::string>, std::string>(
      {
          {{true, 50, 300, "E"}, "v50 ^98"},
          // A letter inside the tail of the one before: no second lead.
          {{true, 50, 300, "EE"}, "v50 ^98 v242 ^290"},
          // No tail: the second letter waits a lead of its own, after its gap.
          {{true, 50, 0, "EE"}, "v50 ^98 v292 ^340"},
          // Inside a letter the elements follow each other as they would without PTT.
          {{true, 50, 300, "I"}, "v50 ^98 v146 ^194"},
          // A word space keys nothing and asks for no PTT.
          {{true, 50, 300, " E"}, "v242 ^290"},
          {{true, 0, 300, "E"}, "v0 ^48"},
          {{false, 50, 300, "EE"}, "v0 ^48 v192 ^240"},
      },
      [this](bool rts, int lead_ms, int tail_ms, const std::string& text) {
        MachineSettings s = test_settings();
        s.ptt = {rts, lead_ms, tail_ms};
        boot(s);
        for (char c : text) send_morse_char(static_cast<uint8_t>(c), 30000, 48, 993);
        std::string edges;
        for (const LineEdge& e : sim_key_edges()) {
          if (!edges.empty()) edges += ' ';
          edges += (e.level ? "v" : "^") + std::to_string(e.at_ns / 1'000'000);
        }
        return edges;
      });
}

}  // namespace
