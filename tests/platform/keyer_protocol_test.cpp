// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer's datagrams to requests: one row per datagram.
#include "platform/net/keyer_protocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/table.h"

void PrintTo(const KeyerRequest& r, std::ostream* os) {
  *os << "{kind " << static_cast<int>(r.kind) << ", value " << r.value << ", text \"" << r.text << "\"}";
}

namespace {

using Kind = KeyerRequest::Kind;
using Requests = std::vector<KeyerRequest>;

Requests parse(const std::string& datagram) {
  return keyer_requests({reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()});
}

const std::string ESC = "\x1b";

}  // namespace

TEST(KeyerProtocol, TextIsKeyedAsSentWithSpeedStepsWhereTheyStand) {
  expect_table<std::string, Requests>(
      {
          {"cq test", {{Kind::text, 0, "cq test"}}},
          {"CQ DL/G4ABC\r\n", {{Kind::text, 0, "CQ DL/G4ABC"}}},  // the line end is no part of it
          {"5NN\n\r\n", {{Kind::text, 0, "5NN"}}},                // however many
          {"a\rb", {}},                                           // but inside it is a bad byte
          {"++TEST-",
           {{Kind::speed_step, 2, {}}, {Kind::speed_step, 2, {}}, {Kind::text, 0, "TEST"}, {Kind::speed_step, -2, {}}}},
          {"E~E", {{Kind::text, 0, "EE"}}},       // the extra gap is dropped
          {"[]{}/", {{Kind::text, 0, "[]{}/"}}},  // never commands: plain text
          {"TU^", {{Kind::text, 0, "TU"}, {Kind::reply_here, 0, "TU"}}},
          {"T+U^ignored",
           {{Kind::text, 0, "T"}, {Kind::speed_step, 2, {}}, {Kind::text, 0, "U"}, {Kind::reply_here, 0, "T+U"}}},
          {"^", {{Kind::reply_here, 0, ""}}},
          {"", {}},
          {"\r\n", {}},
          {std::string(256, 'E'), {{Kind::text, 0, std::string(256, 'E')}}},
          {std::string(257, 'E'), {}},           // over the limit: nothing at all
          {std::string(255, 'E') + "\r\n", {}},  // the limit counts the line end too
          {std::string("E\0E", 3), {}},
          {"caf\xc3\xa9", {}},  // not ASCII
          {"E\x7f", {}},
          {"E" + ESC + "4", {}},  // ESC counts only first
      },
      parse);
}

TEST(KeyerProtocol, EscapeRequestsTakeWholeValuesInRange) {
  expect_table<std::string, Requests>(
      {
          {ESC + "0", {{Kind::reset, 0, {}}}},
          {ESC + "2" + "28", {{Kind::speed, 28, {}}}},
          {ESC + "2" + "5\r\n", {{Kind::speed, 5, {}}}},
          {ESC + "2" + "52", {{Kind::speed, 52, {}}}},
          {ESC + "2" + "4", {}},
          {ESC + "2" + "53", {}},
          {ESC + "2", {}},
          {ESC + "2" + " 28", {}},
          {ESC + "2" + "+28", {}},
          {ESC + "2" + "28x", {}},
          {ESC + "2" + "000028", {}},  // more digits than any speed has
          {ESC + "3" + "600", {{Kind::tone, 600, {}}}},
          {ESC + "3" + "0", {{Kind::tone, 0, {}}}},
          {ESC + "3" + "49", {}},
          {ESC + "3" + "20001", {}},
          {ESC + "4", {{Kind::abort, 0, {}}}},
          {ESC + "4\r\n", {{Kind::abort, 0, {}}}},
          {ESC + "5", {}},  // end the program: refused
          {ESC + "6", {{Kind::word_mode, 0, {}}}},
          {ESC + "a" + "1", {{Kind::ptt, 1, {}}}},
          {ESC + "a" + "0", {{Kind::ptt, 0, {}}}},
          {ESC + "a" + "2", {}},
          {ESC + "h" + "1 DL1ABC", {{Kind::reply, 0, "h1 DL1ABC"}}},
          {ESC + "h", {{Kind::reply, 0, "h"}}},
          {ESC + "h" + "\x80", {}},
          {ESC + "7" + "10", {}},  // weighting: not taken
          {ESC + "c" + "5", {}},   // tune: not taken
          {ESC + "d" + "20", {}},  // PTT delay: the PTT's own settings hold it
          {ESC + "z", {}},
          {ESC, {}},
          {ESC + ESC + "4", {}},
          {ESC + "2" + std::string(300, '1'), {}},
      },
      parse);
}
