// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/tone_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/gap_noise.h"

namespace {

// The signal level is the highest envelope this far back: past a word gap,
// so the level holds from one word to the next.
constexpr double kWordsWindowDits = 10.0;
// A fade shows as the marks of this many dits all coming in under the level.
constexpr double kDitsWindowDits = 4.0;
constexpr double kRetuneHz = 30.0;  // a tone move this large starts the grid and the word peak afresh
// The mixer's tone while none is found or the audio is held: inside the band
// the finder searches, so the noise level is learnt on what the filter will see.
constexpr double kNoToneHz = 750.0;
// The envelope history reaches two filter lengths and a little more back:
// the search for a crossing and the step detector look that far.
constexpr size_t kHistorySpare = 8;
// A gap's highest envelope is taken this many filter lengths back (within
// the envelope history's reach).
constexpr double kGapBackDits = 1.5;
// The reporting delay, in dits: half a filter to the halfway crossing, the
// hysteresis, the hold, and a tenth of a dit for noise that delays the crossing.
constexpr double kLatencyDits = 0.5 + LevelTracker::kHysteresis + EdgeDecision::kMinHoldDits + 0.1;
// Audio held while no tone is found: the tone finder takes up to a couple of
// seconds on a weak signal, and the first character lies within that.
constexpr double kHoldSeconds = 3.0;
// A lag is taken back only in silences longer than two word gaps, which stay
// that long: the receivers see them as what they were, a pause.
constexpr double kCatchUpAfterDits = 14.0;
// ...and there at this share of the time: the silence plays at twice its speed.
constexpr double kCatchUpShare = 0.5;
constexpr double kMinDitSeconds = 0.005;  // 240 wpm
constexpr double kMaxDitSeconds = 1.0;    // 1.2 wpm

}  // namespace

ToneDetector::ToneDetector(double sample_rate_hz, std::optional<double> fixed_tone_hz)
    : rate_hz_(sample_rate_hz),
      decimator_(sample_rate_hz),
      work_rate_hz_(decimator_.output_rate_hz()),
      finder_(decimator_.output_rate_hz()),
      fixed_tone_hz_(fixed_tone_hz),
      filter_(work_rate_hz_),
      levels_(work_rate_hz_),
      placement_(decimator_.factor(), decimator_.delay_input_samples()) {
  rebuild_filter();
}

void ToneDetector::keep_first_character(bool on) {
  keep_first_ = on;
  holding_ = on;
  held_.reset(on ? static_cast<size_t>(std::lround(kHoldSeconds * work_rate_hz_)) : 1);
  held_envelope_.reserve(held_.length());
}

void ToneDetector::set_dit_seconds(double dit_s) {
  dit_s = std::clamp(dit_s, kMinDitSeconds, kMaxDitSeconds);
  if (std::abs(dit_s - dit_s_) < 1e-6) return;
  dit_s_ = dit_s;
  if (follow_share_ > 0 && work_index_ > 0) {
    placement_.retune_dit(dit_s_ * work_rate_hz_);
    refit_filter(work_index_ - 1);
  } else {
    rebuild_filter();
  }
}

void ToneDetector::follow_sender(double shortest_share) {
  if (shortest_share == follow_share_) return;
  follow_share_ = shortest_share;
  if (follow_share_ <= 0 || follow_share_ >= 1) short_filter_ = false;
  if (work_index_ > 0) refit_filter(work_index_ - 1);
  else rebuild_filter();
}

double ToneDetector::filter_seconds() const { return static_cast<double>(filter_.length()) / work_rate_hz_; }

size_t ToneDetector::filter_length_for_dit() const {
  const double share = short_filter_ ? follow_share_ : 1.0;
  return static_cast<size_t>(std::lround(share * dit_s_ * work_rate_hz_));
}

void ToneDetector::refit_filter(int64_t latest) {
  // Everything that follows the filter's length, keeping what it holds (the
  // envelopes up to working sample latest).
  filter_.change_length(filter_length_for_dit());
  const size_t len = filter_.length();
  history_.resize(2 * len + kHistorySpare, latest);
  half_history_.resize(2 * len + kHistorySpare, latest);
  const auto length = static_cast<double>(len);
  words_max_.change_window(static_cast<int64_t>(kWordsWindowDits * length));
  dits_max_.change_window(static_cast<int64_t>(kDitsWindowDits * length));
  dit_max_.change_window(static_cast<int64_t>(len));
  levels_.change_filter_length(length);
  levels_.close_at_own_peak(short_filter_);
  decision_.set_filter_length(length);
  placement_.change_filter(len, filter_.half_length());
}

void ToneDetector::rebuild_filter() {
  const double dit = dit_s_ * work_rate_hz_;
  filter_.set_length(filter_length_for_dit());
  const size_t len = filter_.length();
  history_.reset(2 * len + kHistorySpare);
  half_history_.reset(2 * len + kHistorySpare);
  const auto length = static_cast<double>(len);
  words_max_.set_window(static_cast<int64_t>(kWordsWindowDits * length));
  dits_max_.set_window(static_cast<int64_t>(kDitsWindowDits * length));
  dit_max_.set_window(static_cast<int64_t>(len));
  levels_.set_filter_length(length);
  levels_.close_at_own_peak(short_filter_);
  decision_.set_filter_length(length);
  placement_.set_dit(dit, len, filter_.half_length());
}

std::optional<double> ToneDetector::tone_hz() const { return fixed_tone_hz_ ? fixed_tone_hz_ : finder_.tone_hz(); }

std::optional<double> ToneDetector::snr_db() const {
  if (!tone_hz()) return std::nullopt;
  return levels_.snr_db(static_cast<double>(filter_.length()) / work_rate_hz_);
}

int64_t ToneDetector::latency_samples() const {
  return static_cast<int64_t>(
      std::ceil(kLatencyDits * dit_s_ * rate_hz_ + decimator_.delay_input_samples() + 2.0 * decimator_.factor()));
}

void ToneDetector::feed(const float* samples, size_t count, std::vector<ToneEdge>& out) {
  out_ = &out;
  for (size_t i = 0; i < count; ++i) {
    ++samples_in_;
    float w;
    if (decimator_.push(samples[i], &w)) work_sample(w);
  }
  out_ = nullptr;
}

void ToneDetector::work_sample(float x) {
  std::optional<double> tone = fixed_tone_hz_;
  if (holding_) {
    held_.put(work_index_, x);
    // A told tone is held too, until the finder sees a tone stand out (the
    // signal has begun): the noise before it, met with no signal level yet,
    // would open marks.
    if (tone) finder_.push(x);
  }
  if (!tone) {
    finder_.push(x);
    tone = finder_.tone_hz();
  }
  // A found tone is gone through again once past its trial (a neighbour
  // keyed first gives way to the wanted station); a told one once the finder
  // sees any, or once the hold is full (a signal too weak for the finder).
  const bool held_full = work_index_ + 1 >= static_cast<int64_t>(held_.length());
  if (holding_ && (fixed_tone_hz_ ? finder_.tone_hz().has_value() || held_full : finder_.settled())) {
    holding_ = false;
    mixer_hz_ = tone;
    replay(*tone);
    ++work_index_;
    return;
  }
  if (!fixed_tone_hz_ && !holding_) {
    if (tone && (!mixer_hz_ || std::abs(*tone - *mixer_hz_) > kRetuneHz)) {
      words_max_.clear();
      placement_.restart_grid();
    }
    mixer_hz_ = tone;
  }
  // While the audio is held the tone is not mixed yet: the noise is learnt
  // off it, as before any tone was found. A found tone is still on trial; a
  // told one would have the signal's first marks taught to the noise level,
  // as nothing is decided while holding and every sample counts as gap.
  const MatchedFilter::Envelope e = filter_.push(x, tone && !holding_ ? *tone : kNoToneHz);
  half_history_.put(work_index_, e.half);
  decide(e.full, work_index_, tone.has_value() && !holding_, samples_in_ - latency_samples());
  last_env_ = e.full;
  const double len = static_cast<double>(filter_.length());
  if (placement_.lag() > 0 && !decision_.raw() && !decision_.level() &&
      static_cast<double>(work_index_) - decision_.raw_since() > kCatchUpAfterDits * len) {
    catch_up_ += kCatchUpShare * decimator_.factor();
    const auto whole = static_cast<int64_t>(catch_up_);
    catch_up_ -= static_cast<double>(whole);
    placement_.catch_up(whole);
  }
  ++work_index_;
}

void ToneDetector::replay(double tone_hz) {
  // The chain afresh at the tone, over the held audio (no mark opened while
  // it was held, so nothing but the noise level was learnt meanwhile).
  const int64_t count = std::min<int64_t>(work_index_ + 1, static_cast<int64_t>(held_.length()));
  const int64_t start = work_index_ - count + 1;
  // The signal's level first, from the highest envelope of the held audio:
  // gone through with no level, the noise before the first mark would open
  // marks at the noise's floor. The noise level likewise, from the gaps of
  // the held audio at the tone: the level learnt while it was held was
  // learnt off the tone.
  rebuild_filter();
  held_envelope_.clear();
  for (int64_t k = start; k <= work_index_; ++k) {
    held_envelope_.push_back(filter_.push(static_cast<float>(held_.at(k)), tone_hz).full);
  }
  const double highest = held_envelope_.empty() ? 0 : *std::ranges::max_element(held_envelope_);
  levels_.on_rise(highest, highest);
  // Too few gaps (the recording began in the keying): the level learnt off
  // the tone meanwhile stands, rather than one learnt afresh over the
  // filter's filling.
  levels_.set_noise(gap_noise(held_envelope_, filter_.length(), highest).value_or(levels_.noise()));
  rebuild_filter();
  decision_ = EdgeDecision();
  decision_.set_filter_length(static_cast<double>(filter_.length()));
  placement_.begin_replay();
  std::vector<ToneEdge> found;
  std::vector<ToneEdge>* live = out_;
  out_ = &found;
  last_env_ = 0;
  for (int64_t k = start; k <= work_index_; ++k) {
    const MatchedFilter::Envelope e = filter_.push(static_cast<float>(held_.at(k)), tone_hz);
    half_history_.put(k, e.half);
    decide(e.full, k, true, std::numeric_limits<int64_t>::min() / 2);
    last_env_ = e.full;
  }
  out_ = live;
  placement_.end_replay(found.empty() ? std::nullopt : std::optional(found.front().at_sample),
                        found.empty() ? std::nullopt : std::optional(found.back().at_sample),
                        samples_in_ - latency_samples());
  for (ToneEdge e : found) {
    e.at_sample += placement_.lag();
    if (out_) out_->push_back(e);
  }
  held_.reset(1);  // not needed again
  held_envelope_ = {};
}

void ToneDetector::decide(double a, int64_t index, bool have_tone, int64_t not_before) {
  const auto m = static_cast<double>(index);
  const auto len = static_cast<int64_t>(filter_.length());
  history_.put(index, a);

  const double words = words_max_.push(index, a);
  const double dits = dits_max_.push(index, a);
  // The mark's own level: the highest envelope of the last filter length
  // (a slow fade within a dah lowers it with the signal).
  const double mark_peak = std::min(decision_.raw_peak(), dit_max_.push(index, a));

  levels_.observe({m, a, index >= len ? history_.at(index - len) : a, dits, decision_.raw(), decision_.raw_since(),
                   decision_.level(), words, decision_.raw_peak()});
  const Thresholds t = levels_.thresholds(mark_peak);
  // The gap's highest envelope away from the marks either side: taken
  // kGapBackDits back, before the ramp of any rise that is beginning now
  // (a rise is confirmed within that), and a filter length or more after
  // the gap began, past the last mark's tail.
  const auto gap_back = static_cast<int64_t>(kGapBackDits * static_cast<double>(len));
  if (!decision_.level() && index >= gap_back && m - gap_from_ >= static_cast<double>(gap_back + len)) {
    gap_peak_ = std::max(gap_peak_, history_.at(index - gap_back));
  }
  const bool open = have_tone && levels_.noise_known(m) && levels_.squelch_open(words);
  const EdgeDecision::Step step = decision_.push(m, a, last_env_, t, open);
  if (step.rose) levels_.on_rise(a, words);

  if (step.confirmed) {
    const bool level = decision_.level();
    const double ratio = levels_.noise() > 0 ? levels_.signal() / levels_.noise() : EdgePlacement::kClearRatio;
    const EdgePlacement::Change change{m,
                                       level,
                                       decision_.early_rise(),
                                       decision_.ramp_start(),
                                       level ? t.halfway : std::min(t.halfway, 0.5 * mark_peak),
                                       decision_.raw_since(),
                                       decision_.raw_mark_length(),
                                       ratio};
    const int64_t at = placement_.place(change, history_, half_history_, not_before);
    ToneEdge edge{at, level};
    if (level) {
      edge.gap_peak = levels_.noise() > 0 ? gap_peak_ / levels_.noise() : 0;
    } else {
      edge.mark_share = words > 0 ? std::min(1.0, decision_.raw_peak() / words) : 1;
      gap_peak_ = 0;
      gap_from_ = decision_.raw_since();
    }
    if (out_) out_->push_back(edge);
    if (follow_share_ > 0 && follow_share_ < 1 && placement_.on_grid(ratio) == short_filter_) {
      short_filter_ = !short_filter_;
      refit_filter(index);
    }
  }
  placement_.note_decided(decision_.raw() != decision_.level() ? decision_.raw_since() : m - 1.0, not_before);
}
