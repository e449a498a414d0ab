// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/ptt_sequencer.h"

// Only a start from idle sets a new lead end; the closing advance then settles a lead that is zero
// or already passed.
void PttSequencer::raise(int64_t now_ns) {
  if (state_ == State::idle) {
    state_ = State::lead;
    lead_end_ns_ = now_ns + lead_ns_;
  } else if (state_ == State::tail) {
    state_ = State::lead;  // keying resumed before the tail ran down: on, once its lead has passed
  }
  advance(now_ns);
}

int64_t PttSequencer::request_key(int64_t now_ns) {
  // Taken in first, so that a tail already run down gives a fresh lead: with a 50 ms lead and a
  // tail ending at 400 ms, a request at 350 returns 350, one at 450 returns 500.
  advance(now_ns);
  raise(now_ns);
  keying_ = true;
  return now_ns < lead_end_ns_ ? lead_end_ns_ : now_ns;
}

void PttSequencer::character_done(int64_t at_ns) {
  if (!keying_) return;
  keying_ = false;
  if (held_ || state_ == State::idle) return;
  state_ = State::tail;
  tail_end_ns_ = at_ns + tail_ns_;
  advance(at_ns);
}

// Let go inside a character, the hold only clears its flag here; character_done starts the tail.
void PttSequencer::hold(bool held, int64_t now_ns) {
  advance(now_ns);
  if (held == held_) return;
  held_ = held;
  if (held) {
    raise(now_ns);
  } else if (!keying_ && state_ != State::idle) {
    state_ = State::tail;
    tail_end_ns_ = now_ns + tail_ns_;
    advance(now_ns);
  }
}

void PttSequencer::advance(int64_t now_ns) {
  if (state_ == State::lead && now_ns >= lead_end_ns_) state_ = State::on;
  if (state_ == State::tail && now_ns >= tail_end_ns_) state_ = State::idle;
}

void PttSequencer::drop() {
  state_ = State::idle;
  keying_ = false;
  held_ = false;
}

std::optional<int64_t> PttSequencer::next_change_ns() const {
  if (state_ == State::lead) return lead_end_ns_;
  if (state_ == State::tail) return tail_end_ns_;
  return std::nullopt;
}
