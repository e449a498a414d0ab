// SPDX-License-Identifier: GPL-3.0-or-later
// PTT on the key port's RTS: the sequencer (ptt_sequencer.h) fed the
// characters the sender keys, a hold and the time, driving RTS and holding the
// key off where PTT does not allow it.
//
// Threads. The timing thread asks before each character (before_character)
// and waits out a lead there, between characters; inside a character its key
// edges reach only atomics (key_may_go_down, key_went_up). On the real clock a
// tail thread lets PTT down when its tail has run down, whatever the timing
// thread is doing meanwhile (a key wait can last as long as the operator
// likes). On the virtual clock time moves only on the timing thread, so the
// tail is run down there, whenever PTT is next asked or its record read.
//
// Stops: the line latch drops RTS with the key (the devices' own release)
// and closes the key's gate at once; PTT then stays down until a character
// asks for it again, with a new lead.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/process/line_guard.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/ptt_sequencer.h"
#include "platform/settings.h"

class Clock;

class Ptt {
 public:
  // key_lines: the key port's lines (RTS through set_ptt), or null when the
  // key port is wired to nothing.
  Ptt(Clock& clock, const PttSetting& setting, ModemLines* key_lines);
  ~Ptt();
  Ptt(const Ptt&) = delete;
  Ptt& operator=(const Ptt&) = delete;

  // Timing thread, before a character with `marks` key-down elements: PTT up
  // if it is down. Nothing: the first element may go down now; else the time
  // to wait for (the end of the lead) before asking again.
  std::optional<int64_t> before_character(uint8_t marks);
  // PTT held up (a logger's request), or let go to follow the key (any thread).
  void hold(bool on);

  // The key port's lines, timing thread, inside elements (atomics only).
  bool key_may_go_down() const { return gate_.load() && marks_left_.load() > 0; }
  void key_went_up(int64_t at_ns);

  // The recording (timing thread): RTS changes up to to_ns not handed over
  // yet, oldest first, as change(at_ns, up).
  template <class ChangeFn>
  void changes_upto(int64_t to_ns, ChangeFn&& change) {
    if (!real_clock_) service_to(to_ns);
    for (uint32_t i = read_.load(); i != written_.load(); ++i) {
      const Change& c = changes_[i % changes_.size()];
      if (c.at_ns > to_ns) break;
      change(c.at_ns, c.up);
      read_.store(i + 1);
    }
  }

  // PTT down now, for good (the ports are closing; the key is already up).
  void close(int64_t at_ns);
  bool rts() const { return rts_.load(); }
  // Whether the key may be down at all: PTT up, its lead passed, no stop since.
  bool gate_open() const { return gate_.load(); }

 private:
  struct Change {
    int64_t at_ns;
    bool up;
  };

  // Under mu_: takes in what the key path and the latch left, moves the
  // sequencer to now_ns and drives RTS as it says.
  void service_locked(int64_t now_ns);
  void service_to(int64_t now_ns);
  void set_rts_locked(bool up, int64_t at_ns);
  // RTS up (if it is down); false while the latch holds the lines.
  bool raise_locked(int64_t at_ns);
  void note_change_locked(int64_t at_ns, bool up);
  void tail_thread();
  static void latch_release(void* ptt);

  Clock& clock_;
  const bool real_clock_;
  ModemLines* lines_;
  std::mutex mu_;
  PttSequencer seq_;                // under mu_
  unsigned latch_seen_ = 0;         // under mu_: line_latch_engagements() last taken in
  bool lost_ = false;               // under mu_: the key port's device is gone
  std::atomic<bool> rts_{false};    // RTS as driven
  std::atomic<bool> gate_{false};   // the key may go down: PTT up, its lead passed, no stop since
  std::atomic<int> marks_left_{0};  // key-down elements of the character asked for, not yet keyed
  std::atomic<bool> done_{false};   // the character's last element ended, at done_at_ns_
  std::atomic<int64_t> done_at_ns_{0};
  std::atomic<int64_t> latch_at_ns_{-1};  // when the latch last dropped the lines, not yet taken in
  std::array<Change, 64> changes_{};      // for the recording: written under mu_, read by the timing thread
  std::atomic<uint32_t> written_{0};
  std::atomic<uint32_t> read_{0};
  sem_t wake_{};  // the tail thread looks again
  std::atomic<bool> stop_{false};
  std::thread tail_;
  LineGuard::Registration latch_guard_;  // the latch's release, from the constructor to the destructor
};
