// SPDX-License-Identifier: GPL-3.0-or-later
// When PTT goes up and down around the key line.
//
// PTT goes up a lead before the first element after an idle key line and
// comes down a tail after the last element, unless keying resumes first. A
// character is keyed whole under PTT: the key may go down only once the lead
// has passed, and the gaps inside a character never run a tail (a tail
// shorter than a dit would otherwise drop PTT between two of its elements).
// A hold (a logger's "PTT on") keeps PTT up without keying; once let go, its
// tail counts from then. A stop drops everything at once.
//
//   idle --request/hold--> lead --lead passed--> on --character done, not held--> tail
//   tail --request/hold--> on (lead, if its lead has not passed yet);  tail --tail run down--> idle;  any --drop-->
//   idle
#pragma once

#include <cstdint>
#include <optional>

class PttSequencer {
 public:
  enum class State : uint8_t { idle, lead, on, tail };

  // Pre: lead_ns >= 0, tail_ns >= 0.
  PttSequencer(int64_t lead_ns, int64_t tail_ns) : lead_ns_(lead_ns), tail_ns_(tail_ns) {}

  // A character is about to be keyed at now_ns: PTT goes up if it is down,
  // and the result is when its first element may go down.
  int64_t request_key(int64_t now_ns);
  // The character's last element ended at at_ns.
  void character_done(int64_t at_ns);
  // PTT held up from now_ns on (true), or let go (false).
  void hold(bool held, int64_t now_ns);
  // Time has moved on to now_ns: a lead that has passed is on, a tail that has run down is idle.
  void advance(int64_t now_ns);
  // A stop: PTT down at once, no character under way, no hold.
  void drop();

  State state() const { return state_; }
  // The RTS level: up from the start of the lead to the end of the tail.
  bool rts() const { return state_ != State::idle; }
  // Whether the key may go down at now_ns: PTT is up and its lead has passed.
  bool key_allowed(int64_t now_ns) const { return state_ != State::idle && now_ns >= lead_end_ns_; }
  // When time alone changes the state next (a lead passing, a tail running down).
  std::optional<int64_t> next_change_ns() const;

 private:
  void raise(int64_t now_ns);

  int64_t lead_ns_;
  int64_t tail_ns_;
  State state_ = State::idle;
  int64_t lead_end_ns_ = 0;  // RTS went up a lead before this
  int64_t tail_end_ns_ = 0;
  bool keying_ = false;  // a character asked for is not done yet
  bool held_ = false;
};
