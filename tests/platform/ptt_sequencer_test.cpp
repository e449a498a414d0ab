// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT sequencer run through scripts of requests and times. Each token of
// a script is one input, and gives what the sequencer says after it:
//   rT  a character asks to key at T       -> state and when its key may go down ("L=50")
//   dT  the character's last element ended  -> state
//   h+T / h-T  PTT held up / let go at T    -> state
//   aT  time has moved on to T             -> state
//   kT  may the key go down at T?          -> y or n
//   x   a stop                             -> state
//   ?   when time alone changes the state  -> the time, or -
// States: I idle (RTS down), L lead, O on, T tail (RTS up in all three).
#include "platform/serial/ptt_sequencer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

#include "tests/support/table.h"

namespace {

char letter(PttSequencer::State s) {
  switch (s) {
    case PttSequencer::State::idle: return 'I';
    case PttSequencer::State::lead: return 'L';
    case PttSequencer::State::on: return 'O';
    case PttSequencer::State::tail: return 'T';
  }
  return '?';
}

std::string run(int64_t lead, int64_t tail, const std::string& script) {
  PttSequencer seq(lead, tail);
  std::istringstream in(script);
  std::string out;
  for (std::string tok; in >> tok;) {
    if (!out.empty()) out += ' ';
    const char op = tok[0];
    const bool signed_time = op == 'h';
    const int64_t t = tok.size() > 1 ? std::stoll(tok.substr(signed_time ? 2 : 1)) : 0;
    switch (op) {
      case 'r': {
        const int64_t when = seq.request_key(t);
        out += letter(seq.state()) + std::string("=") + std::to_string(when);
        continue;
      }
      case 'd': seq.character_done(t); break;
      case 'h': seq.hold(tok[1] == '+', t); break;
      case 'a': seq.advance(t); break;
      case 'x': seq.drop(); break;
      case 'k': out += seq.key_allowed(t) ? 'y' : 'n'; continue;
      case '?': {
        const auto next = seq.next_change_ns();
        out += next ? std::to_string(*next) : "-";
        continue;
      }
      default: return "bad token " + tok;
    }
    out += letter(seq.state());
    if ((seq.state() == PttSequencer::State::idle) == seq.rts()) out += "(rts wrong)";
  }
  return out;
}

TEST(PttSequencer, LeadTailHoldAndStopFollowTheirRules) {
  expect_table<std::tuple<int64_t, int64_t, std::string>, std::string>(
      {
          // From an idle line: up at once, the key only once the lead has passed.
          {{50, 300, "r0 k49 k50 ? a49 a50 ?"}, "L=50 n y 50 L O -"},
          // The tail runs down after the character's last element, not before.
          {{50, 300, "r0 a50 d100 ? a399 a400"}, "L=50 O T 400 T I"},
          // Keying that resumes inside the tail keeps PTT up, with no new lead.
          {{50, 300, "r0 a50 d100 r399 k399"}, "L=50 O T O=399 y"},
          // Resuming just as the tail runs out is too late: a new lead.
          {{50, 300, "r0 a50 d100 r400 k420"}, "L=50 O T L=450 n"},
          // However long a character takes, no tail runs inside it, even a tail of 0.
          {{50, 0, "r0 a50 a100000 k100000 d100001"}, "L=50 O O y I"},
          // No lead: the key may go down at once.
          {{0, 300, "r0 k0"}, "O=0 y"},
          // A second request while the lead runs waits for the same lead.
          {{50, 300, "r0 r20"}, "L=50 L=50"},
          // Held: a character's end starts no tail; the release starts it.
          {{50, 300, "h+0 k49 a50 r60 d100 a5000 h-6000 a6299 a6300"}, "L n O O=60 O O T T I"},
          // Let go while a character is keyed: its end starts the tail.
          {{50, 300, "r0 a50 h+60 h-70 a1000 d1100 a1399 a1400"}, "L=50 O O O O T T I"},
          // Held and let go within the lead: a character then still waits the whole lead.
          {{50, 300, "h+0 h-10 r20 k49 k50"}, "L T L=50 n y"},
          // A character that ends before its lead passed: no key in the tail before it either.
          {{50, 300, "r0 d10 k40 k50 a310"}, "L=50 T n y I"},
          // A stop drops PTT at once, ends the character and forgets the hold.
          {{50, 300, "h+0 r10 a50 x k60 d100 a1000 r1000"}, "L L=50 O I n I I L=1050"},
      },
      run);
}

}  // namespace
