// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/ptt.h"

#include <time.h>

#include <algorithm>
#include <climits>

#include "platform/clock/clock.h"
#include "platform/process/line_latch.h"
#include "platform/process/monotonic.h"

namespace {

constexpr int64_t kMsNs = 1'000'000;
// How soon the tail thread notices a device lost while PTT is up.
constexpr int64_t kLossLookNs = 20 * kMsNs;

}  // namespace

Ptt::Ptt(Clock& clock, const PttSetting& setting, ModemLines* key_lines)
    : clock_(clock),
      real_clock_(clock.kind() == ClockKind::real),
      lines_(key_lines),
      seq_(int64_t{setting.lead_ms} * kMsNs, int64_t{setting.tail_ms} * kMsNs) {
  sem_init(&wake_, 0, 0);
  latch_seen_ = line_latch_engagements();
  if (lines_) lines_->set_ptt(false);  // RTS is PTT's from here, and down
  latch_guard_ = line_guard().add(GuardEvent::latch, GuardStage::lines, latch_release, this);
  if (real_clock_) tail_ = std::thread([this] { tail_thread(); });
}

Ptt::~Ptt() {
  close(clock_.now_ns());
  latch_guard_.reset();
  sem_destroy(&wake_);
}

void Ptt::latch_release(void* ptt) {
  // Async-signal-safe: the key's gate shut; the devices' own release has
  // dropped RTS with the key, and the tail thread takes the stop in.
  Ptt* p = static_cast<Ptt*>(ptt);
  p->gate_.store(false);
  int64_t none = -1;
  p->latch_at_ns_.compare_exchange_strong(none, p->clock_.now_ns());
  sem_post(&p->wake_);
}

void Ptt::note_change_locked(int64_t at_ns, bool up) {
  rts_.store(up);
  const uint32_t w = written_.load();
  if (w - read_.load() < changes_.size()) {
    changes_[w % changes_.size()] = {at_ns, up};
    written_.store(w + 1);
  }
}

bool Ptt::raise_locked(int64_t at_ns) {
  if (rts_.load()) return true;
  if (lines_ && !lines_->set_ptt(true)) return false;
  note_change_locked(at_ns, true);
  return true;
}

void Ptt::set_rts_locked(bool up, int64_t at_ns) {
  if (up) {
    raise_locked(at_ns);
  } else if (rts_.load()) {
    gate_.store(false);
    if (lines_) lines_->set_ptt(false);
    note_change_locked(at_ns, false);
  }
}

void Ptt::service_locked(int64_t now_ns) {
  const unsigned engagements = line_latch_engagements();
  if (engagements != latch_seen_) {
    // A stop: RTS went down with the key when the latch engaged.
    latch_seen_ = engagements;
    seq_.drop();
    gate_.store(false);
    marks_left_.store(0);
    done_.store(false);
    const int64_t at = latch_at_ns_.exchange(-1);
    set_rts_locked(false, at >= 0 && at <= now_ns ? at : now_ns);
  }
  if (!lost_ && lines_) {
    if (const auto at = lines_->lost_at_ns(); at && *at <= now_ns) {
      // The device is gone, and with it both lines: PTT is down from then on, and never asked up again.
      lost_ = true;
      seq_.drop();
      gate_.store(false);
      marks_left_.store(0);
      done_.store(false);
      set_rts_locked(false, *at);
    }
  }
  if (done_.exchange(false)) seq_.character_done(done_at_ns_.load());
  // On the virtual clock a tail runs down at its own time, however late it is looked at.
  const auto due = seq_.next_change_ns();
  seq_.advance(now_ns);
  set_rts_locked(seq_.rts(), !real_clock_ && due && *due <= now_ns ? *due : now_ns);
}

void Ptt::service_to(int64_t now_ns) {
  std::lock_guard lock(mu_);
  service_locked(now_ns);
}

std::optional<int64_t> Ptt::before_character(uint8_t marks) {
  std::lock_guard lock(mu_);
  int64_t now = clock_.now_ns();
  service_locked(now);
  if (lost_) return std::nullopt;  // nothing to key: the letter goes by in silence, on time
  if (!rts_.load()) {
    // PTT up first; its lead counts from when RTS is up.
    if (!raise_locked(now)) return now + 1;  // the latch holds the lines: ask again after the stop
    now = clock_.now_ns();
  }
  const int64_t when = seq_.request_key(now);
  marks_left_.store(marks);
  done_.store(false);
  if (real_clock_) sem_post(&wake_);
  // The key's gate opens once the lead has passed.
  gate_.store(seq_.key_allowed(now) && !line_latch_engaged());
  if (gate_.load()) return std::nullopt;
  return std::max(when, now + 1);
}

void Ptt::key_went_up(int64_t at_ns) {
  if (marks_left_.load() <= 0 || marks_left_.fetch_sub(1) != 1) return;
  done_at_ns_.store(at_ns);
  done_.store(true);
  if (real_clock_) sem_post(&wake_);  // the tail starts: the tail thread times it
}

void Ptt::hold(bool on) {
  std::lock_guard lock(mu_);
  int64_t now = clock_.now_ns();
  service_locked(now);
  if (lost_) return;
  if (on && !rts_.load() && raise_locked(now)) now = clock_.now_ns();  // the lead counts from RTS up
  seq_.hold(on, now);
  set_rts_locked(seq_.rts(), now);
  if (real_clock_) sem_post(&wake_);
}

void Ptt::close(int64_t at_ns) {
  if (tail_.joinable()) {
    stop_.store(true);
    sem_post(&wake_);
    tail_.join();
  }
  std::lock_guard lock(mu_);
  service_locked(at_ns);  // a tail that ran down before now is down at its own time
  seq_.drop();
  gate_.store(false);
  set_rts_locked(false, at_ns);
}

void Ptt::tail_thread() {
  std::unique_lock lock(mu_);
  while (!stop_.load()) {
    service_locked(clock_.now_ns());
    auto next = seq_.next_change_ns();
    // While PTT is up a device lost under it is taken in soon (at the loss's own time).
    if (rts_.load()) next = std::min(next.value_or(INT64_MAX), clock_.now_ns() + kLossLookNs);
    lock.unlock();
    if (next) {
      const int64_t at = monotonic_ns() + (*next - clock_.now_ns());
      const timespec ts{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
      sem_clockwait(&wake_, CLOCK_MONOTONIC, &ts);
    } else {
      sem_wait(&wake_);
    }
    lock.lock();
  }
}
