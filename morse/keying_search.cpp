// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_search.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "morse/receiver.h"
#include "morse/traffic_model.h"

namespace {

constexpr uint8_t kBlank = 36;  // the text model's blank
// A code the table has not: far less likely than any character (a letter
// gap missed is likelier than a code the sender does not have).
const double kUnknownCode = std::log(1e-6);

// How well the logarithm of a length fits a class: a normal density near the
// centre, falling only linearly beyond kNormalSpreads spreads, so that one
// length far from every class (a drop-out, a stretched gap) does not
// outweigh the rest. From two spreads, a machine's word gap five letter
// spreads past the letter gaps cost only what the text gives a join (FT7
// 10W read as FT710W: a word the text lacks, then the start of a call);
// from three it costs more, and a hand's lengths, its spreads wide, seldom
// lie that far out (a poor fist's tuning files the same or a little better:
// the core alone, seeds 100 to 800, 5.53 to 5.49 % CER, jitter 20 % 1.83 to
// 1.76).
constexpr double kNormalSpreads = 3;
double fit(double v, double centre, double spread) {
  const double z = std::abs(v - centre) / spread;
  return -(z <= kNormalSpreads ? z * z / 2 : kNormalSpreads * (z - kNormalSpreads / 2)) - std::log(spread);
}

}  // namespace

KeyingSearch::KeyingSearch() { reset(); }

void KeyingSearch::reset() {
  readings_[0] = Reading{};
  count_ = 1;
  children_count_ = 0;
  last_mark_end_ = 0;
  ranked_ = false;
  out_head_ = out_count_ = 0;
  traffic_log_chance(kBlank, kBlank, kBlank);  // the model is learnt now, not inside a character
}

void KeyingSearch::push(Reading& r, uint8_t byte, double at) const {
  if (r.pending_count == kPendingMax) {
    // Cannot happen while commit() is called as the line is timed; if it is
    // not, the oldest is given up rather than the newest.
    std::copy(r.pending.begin() + 1, r.pending.end(), r.pending.begin());
    --r.pending_count;
  }
  if (byte != ' ' && r.pending_count > 0 && r.pending[r.pending_count - 1].open) {
    r.pending[r.pending_count - 1] = {' ', at, false};
  }
  r.pending[r.pending_count++] = {byte, at, byte == ' '};
  r.before = r.last;
  r.last = traffic_symbol(byte);
  if (byte == ' ') {
    r.word_length = 0;
    r.word.fill(0);
    r.word_outlook = 0;
  } else if (r.word_length < kWordKept) {
    r.word[r.word_length++] = byte;
    const float outlook = traffic_word_outlook(r.word.data(), r.word_length);
    r.score += KeyingSearch::kWordWeight * (outlook - r.word_outlook);
    r.word_outlook = outlook;
  }
}

void KeyingSearch::close_character(Reading& r) const {
  if (r.elements > 0 && !r.spoilt) {
    const uint8_t byte = r.code < decode_table.size() ? decode_table[r.code] : static_cast<uint8_t>('-');
    r.score += byte == '-' ? kUnknownCode
                           : KeyingSearch::kTextWeight * traffic_log_chance(r.before, r.last, traffic_symbol(byte));
    push(r, byte, last_mark_end_);
  }
  r.code = 1;
  r.elements = 0;
  r.spoilt = false;
}

void KeyingSearch::mark(double length, double end_at, const Classes& c) {
  const double v = std::log(length);
  last_mark_end_ = end_at;
  last_mark_length_ = length;
  children_count_ = 0;
  for (size_t i = 0; i < count_; ++i) {
    for (int dah = readings_[i].dah_next ? 1 : 0; dah < 2; ++dah) {
      Reading r = readings_[i];
      r.dah_next = false;
      r.ended = false;
      r.score += dah ? fit(v, c.dah, c.dah_spread) : fit(v, c.dit, c.dit_spread);
      if (r.elements < 7) r.code = static_cast<uint16_t>(2 * r.code + dah);
      if (r.elements < 255) ++r.elements;
      children_[children_count_++] = r;
    }
  }
  keep_best();
}

void KeyingSearch::spoil(double end_at) {
  last_mark_end_ = end_at;
  for (size_t i = 0; i < count_; ++i) {
    readings_[i].spoilt = true;
    readings_[i].ended = false;
    readings_[i].lost = false;
    readings_[i].held = false;
    readings_[i].dah_next = false;
  }
  ranked_ = false;
}

KeyingSearch::Reading KeyingSearch::with_lost_dit(const Reading& r) {
  Reading lost = r;
  if (lost.elements < 7) lost.code = static_cast<uint16_t>(2 * lost.code);
  if (lost.elements < 255) ++lost.elements;
  lost.score += kLostDit;
  return lost;
}

void KeyingSearch::gap(double length, const Classes& c, const Fade& fade) {
  const double v = std::log(length);
  if (readings_[0].pending_count + 3u > kPendingMax) commit(readings_[0].pending[0].at);
  const double word_fit = v > c.word ? fit(c.word, c.word, c.word_spread) : fit(v, c.word, c.word_spread);
  const double element = std::exp(c.element), dit = std::exp(c.dit), dah = std::exp(c.dah);
  // A dit lost whole: the gap is the dit and a gap either side of it, inside
  // the letter or at either end of it.
  const bool bump = fade.faded && fade.bump;
  const double lost_inside = std::log(2 * element + dit), lost_edge = std::log(element + dit + std::exp(c.letter));
  // A faded dah's tail (the mark before, read as a dah) or head (the mark
  // after, which must then be a dah) under the threshold: the gap holds what
  // the dah lacks.
  const double tail = dah - last_mark_length_, head = dah - fade.next_mark;
  const bool tail_fits = fade.faded && tail > 0 && length > tail;
  const bool head_fits = fade.faded && fade.next_mark > 0 && head > 0 && length > head;
  const double tail_fit = tail_fits ? kFadedEdge + fit(std::log(length - tail), c.element, c.element_spread) : 0;
  const double head_fit = head_fits ? kFadedEdge + fit(std::log(length - head), c.element, c.element_spread) : 0;
  auto faded_edges = [&](const Reading& r) {
    Reading inside = r;
    inside.held = false;
    if (tail_fits && (r.code & 1) && r.elements <= 7) {
      Reading t = inside;
      t.score += tail_fit;
      children_[children_count_++] = t;
    }
    if (head_fits) {
      Reading t = inside;
      t.dah_next = true;
      t.score += head_fit;
      children_[children_count_++] = t;
    }
  };
  // A reading holding the lost dit: the gap goes on inside the letter, or
  // ends it.
  auto after_lost_dit = [&](Reading lost) {
    Reading end = lost;
    lost.score += fit(v, lost_inside, c.element_spread);
    children_[children_count_++] = lost;
    end.score += fit(v, lost_edge, c.letter_spread);
    close_character(end);
    children_[children_count_++] = end;
  };
  children_count_ = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Reading& r = readings_[i];
    if (r.held) {
      // Kept open past the letter threshold for a faded mark's sake.
      faded_edges(r);
      continue;
    }
    if (r.lost) {
      // The lost dit is in the code already.
      if (!bump) continue;
      Reading lost = r;
      lost.lost = false;
      after_lost_dit(lost);
      continue;
    }
    if (!r.ended) {
      Reading inside = r;
      inside.score += fit(v, c.element, c.element_spread);
      children_[children_count_++] = inside;
      faded_edges(r);
      if (bump) after_lost_dit(with_lost_dit(r));
    }
    Reading letter = r;
    if (!letter.ended) close_character(letter);
    letter.ended = false;
    if (bump) {
      Reading start = with_lost_dit(letter);
      start.score += fit(v, lost_edge, c.letter_spread);
      children_[children_count_++] = start;
    }
    Reading word = letter;
    letter.score += fit(v, c.letter, c.letter_spread);
    children_[children_count_++] = letter;
    word.score += word_fit;
    if (word.last != kBlank) {
      word.score += KeyingSearch::kTextWeight * traffic_log_chance(word.before, word.last, kBlank);
      word.score += KeyingSearch::kWordGap;
      word.score += KeyingSearch::kWordWeight * (traffic_word_fit(word.word.data(), word.word_length) - word.word_outlook);
      push(word, ' ', last_mark_end_);
    }
    children_[children_count_++] = word;
  }
  keep_best();
}

void KeyingSearch::end_character(bool faded) {
  children_count_ = 0;
  for (size_t i = 0; i < count_; ++i) {
    Reading r = readings_[i];
    if (!r.ended && faded && !r.lost && !r.held && r.elements > 0 && r.elements <= 7 && !r.spoilt) {
      // After a faded mark the gap may yet hold a dit lost whole, or what a
      // faded dah lacks, and the letter go on after it: gap() decides.
      Reading lost = with_lost_dit(r);
      lost.lost = true;
      children_[children_count_++] = lost;
      Reading held = r;
      held.held = true;
      children_[children_count_++] = held;
    }
    if (!r.ended) close_character(r);
    r.ended = true;
    r.lost = false;
    r.held = false;
    children_[children_count_++] = r;
  }
  keep_best();
}

void KeyingSearch::keep_best() {
  std::array<uint16_t, 8 * kBeam> order{};
  for (size_t i = 0; i < children_count_; ++i) order[i] = static_cast<uint16_t>(i);
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(children_count_),
            [&](uint16_t a, uint16_t b) { return children_[a].score > children_[b].score; });
  count_ = 0;
  for (size_t k = 0; k < children_count_ && count_ < kBeam; ++k) {
    const Reading& r = children_[order[k]];
    bool merged = false;
    for (size_t j = 0; j < count_ && !merged; ++j) merged = readings_[j].same_state(r);
    if (!merged) readings_[count_++] = r;
  }
  const double best = readings_[0].score;
  for (size_t j = 0; j < count_; ++j) readings_[j].score -= best;
  children_count_ = 0;
  ranked_ = false;
}

namespace {

// For each code index, the text model's symbols of the characters it can
// still become (itself or a longer code that starts with it), as bits.
std::array<uint64_t, 128> make_reachable() {
  std::array<uint64_t, 128> r{};
  for (size_t c = 2; c < decode_table.size(); ++c) {
    if (decode_table[c] == '-') continue;
    for (size_t up = c; up >= 2; up /= 2) r[up] |= uint64_t{1} << traffic_symbol(decode_table[c]);
  }
  return r;
}

}  // namespace

double KeyingSearch::outlook(const Reading& r) const {
  // The likeliest character the open code can still become: the text after
  // it weighs in before the character itself has ended.
  static const std::array<uint64_t, 128> reachable = make_reachable();
  if (r.elements == 0 || r.spoilt || r.code >= reachable.size()) return 0;
  double best = kUnknownCode;
  for (uint64_t bits = reachable[r.code]; bits != 0; bits &= bits - 1) {
    const auto symbol = static_cast<uint8_t>(std::countr_zero(bits));
    best = std::max(best, KeyingSearch::kTextWeight * traffic_log_chance(r.before, r.last, symbol));
  }
  return best;
}

void KeyingSearch::settle() {
  for (size_t j = 0; j < count_; ++j) {
    Reading& r = readings_[j];
    if (r.pending_count > 0) r.pending[r.pending_count - 1].open = false;
  }
}

void KeyingSearch::give(double up_to, bool open_too) {
  // Most calls come while the line is timed and find nothing due. The
  // readings are ranked once after each change, by their score and what
  // their open character can still become.
  if (!ranked_) {
    size_t lead = 0;
    double lead_score = -1e300;
    for (size_t j = 0; j < count_; ++j) {
      const double v = readings_[j].score + outlook(readings_[j]);
      if (v > lead_score) {
        lead_score = v;
        lead = j;
      }
    }
    std::swap(readings_[0], readings_[lead]);
    ranked_ = true;
  }
  const Reading& best = readings_[0];
  const auto due = [&](const Pending& p) { return p.at <= up_to && (open_too || !p.open); };
  if (best.pending_count == 0 || !due(best.pending[0])) return;
  size_t n = 0;
  std::array<uint8_t, kPendingMax> given{};
  while (n < best.pending_count && due(best.pending[n])) {
    given[n] = best.pending[n].byte;
    out(given[n++]);
  }
  if (n == 0) return;
  size_t kept = 0;
  for (size_t j = 0; j < count_; ++j) {
    Reading& r = readings_[j];
    bool agrees = r.pending_count >= n;
    for (size_t k = 0; k < n && agrees; ++k) agrees = r.pending[k].byte == given[k];
    if (!agrees) continue;
    std::copy(r.pending.begin() + static_cast<std::ptrdiff_t>(n), r.pending.begin() + r.pending_count,
              r.pending.begin());
    r.pending_count = static_cast<uint8_t>(r.pending_count - n);
    if (kept != j) readings_[kept] = r;
    ++kept;
  }
  count_ = kept;
}

void KeyingSearch::out(uint8_t byte) {
  if (out_count_ == out_.size()) take();  // a reader that never takes keeps the latest
  out_[(out_head_ + out_count_) % out_.size()] = byte;
  ++out_count_;
}

uint8_t KeyingSearch::take() {
  if (out_count_ == 0) return 0;
  const uint8_t b = out_[out_head_];
  out_head_ = (out_head_ + 1) % out_.size();
  --out_count_;
  return b;
}
