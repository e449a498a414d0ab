// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_tracker.h"

#include <algorithm>
#include <cmath>

#include "morse/receiver.h"

namespace {

// Dit and dah centres lie at least this far apart (as a ratio) before the
// marks count as Morse; hand keys and semi-automatic keys stay above it.
const double kMinWeight = std::log(2.0);
// Before the dit is known, the marks must show a step at least this large
// (as a ratio) between two neighbours, sorted by length, to be split there.
const double kMinStep = std::log(1.6);
// Marks alike this many times over, with no split, are all dits or all dahs.
constexpr size_t kAlikeMarks = 10;
// Before the dit is known: this share of the marks must lie within kClose
// (as a ratio) of their centre, and this share of the spaces that close to
// the dit, before the marks count as Morse.
const double kClose = std::log(1.5);
constexpr double kCloseMarks = 0.8;
constexpr double kCloseSpaces = 0.3;
// Once known: the share of recent marks close to their centre, followed with
// this weight for each new mark; below kLostFit the sender is lost (noise has
// taken over) and the dit is found afresh.
constexpr double kFitFollow = 0.15;
// Once primed: decoding starts at the first run of this many marks that fit.
constexpr size_t kFittingMarks = 4;
constexpr double kLostFit = 0.5;
// The gap inside a letter lies within this factor (as a ratio) of the dit
// mark, however light or heavy the sender's weight.
const double kMaxWeight = std::log(2.0);
// Marks shorter than this share of the dit mark are noise.
constexpr double kSpikeShare = 0.35;
// A mark this many times the dah is no element (a carrier, a tuning tone).
constexpr double kLongestMarkDahs = 3.0;
// Word gaps lie at least this far above letter gaps (as a ratio); a window of
// gaps with no cluster that far up holds letter gaps only.
const double kMinWordStep = std::log(1.7);
// Where a word gap starts when none has been heard: standard spacing, 7 to 3.
const double kWordOverLetter = std::log(7.0 / 3.0);
const double kMaxWordStep = std::log(4.0);
// Gaps longer than this many word gaps are pauses: they end the word but
// teach nothing.
constexpr double kPauseWords = 3.0;
// Gaps inside letters scatter less than gaps between them, and letter gaps
// outnumber word gaps: each threshold lies this share of the way (in the
// logarithm) from the lower centre to the upper one.
constexpr double kLetterThresholdShare = 0.45;
constexpr double kWordThresholdShare = 0.6;
// A letter gap lies at least twice a gap inside a letter; the character shows
// once its gap has lasted three (Farnsworth spacing puts letter gaps far out).
const double kMinLetterStep = std::log(2.0);
const double kLetterThresholdMax = std::log(3.0);
const double kThree = std::log(3.0);
const double kSeven = std::log(7.0);

template <typename It>
double mean_of(It first, It last) {
  double sum = 0;
  size_t n = 0;
  for (It i = first; i != last; ++i, ++n) sum += *i;
  return n ? sum / static_cast<double>(n) : 0;
}

// Two clusters of sorted logs from a first guess: the centres after a few
// rounds of assigning each length to the nearer one. A cluster left empty
// keeps its guess.
void two_means(const double* sorted, size_t n, double& lo, double& hi) {
  for (int round = 0; round < 4; ++round) {
    const double mid = (lo + hi) / 2;
    const double* split = std::upper_bound(sorted, sorted + n, mid);
    if (split != sorted) lo = mean_of(sorted, split);
    if (split != sorted + n) hi = mean_of(split, sorted + n);
  }
}

// The search's spreads lie within these bounds, whatever few members a class
// has had: no class is trusted to be sharper than the receiver's tick allows,
// nor so wide that its centre means nothing.
constexpr double kMinSpread = 0.16;
constexpr double kMaxSpread = 0.45;
// A dah is held for a count and carries the sender's weight as well as its
// timing; a dit is one flick of the key and keeps nearer its centre, its
// long side sharper than its short one. The marks' spread is the dah's, and
// the dit's is this share of it, so a short dah is not taken for a long dit
// (a poor fist's dahs, by their length alone: one in forty-five nearer a dit
// with one spread for both, one in ninety with this share; 0.6 to 0.75 read
// its tuning files alike). Only over a full window of marks: a spread from a
// few is a guess, and a share of it a guess on a guess.
constexpr double kDitSpreadShare = 0.7;
// The marks' centres, primed from a whole recording or found from what was
// held, stand until the window holds this many marks: two clusters of a
// handful (a hand's first dah short, its first dit light) move a centre by
// half, and the next dit is read against that.
constexpr size_t kMarksLearnt = KeyingTracker::kMarksKept / 2;
// A class's members are those nearest its centre, so its measured spread is
// cut short at the thresholds: widened by this much.
constexpr double kSpreadWiden = 1.25;
// A step in speed moves the gaps inside letters with the marks: at least
// this many of them since the step, moved at least this share as far.
constexpr size_t kStepGaps = 2;
constexpr double kStepGapsShare = 0.7;
// The word class's members are the gaps past the word threshold, which lies
// well up from the letter gaps (kWordThresholdShare), so its short side, the
// one it meets the letter gaps on, is cut the most: its spread is widened by
// this much more (1.15 to 1.5 read a poor fist's tuning files alike, a few
// tenths of a point better than 1).
constexpr double kWordSpreadWiden = 1.3;
// In a quiet line the search decides a gap this many word gaps long before
// it has ended (the character before it was given out a word gap after it).
constexpr double kDecidedWords = 1.5;
// In a quiet line the character ends (in the search) once its gap is this
// many spreads above the gap inside a letter, and past the letter threshold.
constexpr double kEndedSpreads = 4.0;

// The spread (root mean square about centre) of the logs in [first, last),
// kept within bounds; fallback when fewer than two.
template <typename It>
double spread_of(It first, It last, double centre, double fallback) {
  double sum = 0;
  size_t n = 0;
  for (It i = first; i != last; ++i, ++n) sum += (*i - centre) * (*i - centre);
  if (n < 2) return fallback;
  return std::clamp(kSpreadWiden * std::sqrt(sum / static_cast<double>(n)), kMinSpread, kMaxSpread);
}

// Letter and word centres from sorted logs of gaps between characters:
// letters outnumber words, so the lowest third are letter gaps; a word
// cluster counts only well above them. With none, every gap is a letter gap
// and the word centre stays where it was, if that still lies plausibly above.
void letter_and_word(const double* sorted, size_t n, double& letter, double& word) {
  double lo = sorted[(n - 1) / 3];
  double hi = std::max(word, lo + kWordOverLetter);
  two_means(sorted, n, lo, hi);
  const double* split = std::upper_bound(sorted, sorted + n, (lo + hi) / 2);
  if (split != sorted + n && hi - lo >= kMinWordStep) {
    letter = lo;
    word = hi;
    return;
  }
  letter = mean_of(sorted, sorted + n);
  if (word - letter < kMinWordStep || word - letter > kMaxWordStep) word = letter + kWordOverLetter;
}

}  // namespace

void KeyingTracker::reset() { *this = KeyingTracker{}; }

double KeyingTracker::dit() const { return locked() ? (std::exp(dit_) + std::exp(element_)) / 2 : 0; }
double KeyingTracker::dit_mark() const { return std::exp(dit_); }
double KeyingTracker::dah_mark() const { return std::exp(dah_); }
double KeyingTracker::element_gap() const { return std::exp(element_); }
double KeyingTracker::letter_gap() const { return std::exp(letter_); }
double KeyingTracker::word_gap() const { return std::exp(word_); }
double KeyingTracker::dah_threshold() const { return std::exp((dit_ + dah_) / 2); }
double KeyingTracker::letter_threshold() const {
  // From the gaps alone: a heavy or light weight shifts the marks against them.
  const double element = element_;
  const double letter = std::max(letter_, element + kMinLetterStep);
  return std::exp(std::min(element + kLetterThresholdShare * (letter - element), element + kLetterThresholdMax));
}
double KeyingTracker::word_threshold() const { return std::exp(letter_ + kWordThresholdShare * (word_ - letter_)); }

double KeyingTracker::element_spread() const {
  constexpr double kUnknown = 0.2;  // none heard yet
  return spread_of(element_gaps_.log.begin(),
                   element_gaps_.log.begin() + static_cast<std::ptrdiff_t>(element_gaps_.count), element_, kUnknown);
}

KeyingSearch::Classes KeyingTracker::classes() const {
  KeyingSearch::Classes c;
  c.dit = dit_;
  c.dah = dah_;
  c.element = element_;
  c.letter = std::max(letter_, element_ + kMinLetterStep);
  c.word = word_;
  constexpr double kUnknown = 0.2;  // a class not heard yet
  std::array<double, kLetterGapsKept> sorted{};
  std::copy_n(marks_.log.begin(), marks_.count, sorted.begin());
  const auto marks_end = sorted.begin() + static_cast<std::ptrdiff_t>(marks_.count);
  std::sort(sorted.begin(), marks_end);
  const auto dahs = std::upper_bound(sorted.begin(), marks_end, (dit_ + dah_) / 2);
  c.dit_spread = spread_of(sorted.begin(), dahs, dit_, kUnknown);
  c.dah_spread = spread_of(dahs, marks_end, dah_, kUnknown);
  // The wider of the two for the dah, so that a sender speeding up, its dahs
  // shortening before the centres follow, still keys dahs; the dit's a share
  // of it.
  c.dah_spread = std::max(c.dit_spread, c.dah_spread);
  if (marks_.count == kMarksKept) c.dit_spread = std::max(kMinSpread, kDitSpreadShare * c.dah_spread);
  else c.dit_spread = c.dah_spread;
  c.element_spread = element_spread();
  std::copy_n(letter_gaps_.log.begin(), letter_gaps_.count, sorted.begin());
  const auto gaps_end = sorted.begin() + static_cast<std::ptrdiff_t>(letter_gaps_.count);
  for (auto i = sorted.begin(); i != gaps_end; ++i) *i += element_;
  std::sort(sorted.begin(), gaps_end);
  const auto words = std::upper_bound(sorted.begin(), gaps_end, std::log(word_threshold()));
  c.letter_spread = spread_of(sorted.begin(), words, c.letter, kUnknown);
  c.word_spread = kWordSpreadWiden * spread_of(words, gaps_end, word_, kUnknown);
  return c;
}

bool KeyingTracker::prime(const std::vector<double>& marks, const std::vector<double>& spaces) {
  std::vector<double> m, s;
  for (double v : marks)
    if (v > 0) m.push_back(std::log(v));
  for (double v : spaces)
    if (v > 0) s.push_back(std::log(v));
  if (m.size() < 4) return false;
  std::sort(m.begin(), m.end());
  std::sort(s.begin(), s.end());
  double lo = m[m.size() / 10], hi = m[m.size() - 1 - m.size() / 10];
  two_means(m.data(), m.size(), lo, hi);
  if (hi - lo < kMinWeight) return false;
  reset();
  dit_ = lo;
  dah_ = hi;
  // Gaps inside letters: those under two dit marks.
  const auto inside = std::upper_bound(s.begin(), s.end(), dit_ + std::log(2.0));
  element_ = inside != s.begin() ? mean_of(s.begin(), inside) : dit_;
  letter_ = element_ + kThree;
  word_ = element_ + kSeven;
  const auto between = std::upper_bound(s.begin(), s.end(), std::log(letter_threshold()));
  if (s.end() - between >= 3) {
    // Pauses far beyond the word gaps are left out of the word cluster.
    const double median = between[(s.end() - between) / 2];
    const auto pauses = std::upper_bound(between, s.end(), median + std::log(6.0));
    if (pauses - between >= 3) letter_and_word(&*between, static_cast<size_t>(pauses - between), letter_, word_);
  }
  // Decoding starts at the first marks that fit, and the elements just
  // before them that lead up to them from the last word gap: whatever came
  // before that (a detector finding its feet) is let go.
  primed_ = true;
  return true;
}

void KeyingTracker::mark(double length, double strength) {
  if (!locked_) {
    if (held_count_ == kHeldKept) {
      // Whatever came first is let go; what is held stays in order.
      std::copy(held_.begin() + kHeldKept / 2, held_.end(), held_.begin());
      held_count_ -= kHeldKept / 2;
    }
    held_[held_count_++] = {length, true};
    const size_t from = primed_ ? start_of_run(fitting_run()) : try_lock() ? 0 : held_count_;
    if (from < held_count_) {
      // Decode what was held, from its first mark that counts.
      locked_ = true;
      std::array<Held, kHeldKept> held = held_;
      const size_t n = held_count_;
      held_count_ = 0;
      for (size_t i = from; i < n; ++i) held[i].mark ? mark(held[i].length) : space(held[i].length);
    }
    return;
  }
  clock_ += length;
  if (length < kSpikeShare * std::exp(dit_)) {
    since_mark_ += length;
    return;
  }
  KeyingSearch::Fade fade;
  fade.faded = std::min(strength_, strength) < kFadedShare;
  fade.bump = gap_peak_ >= kBumpNoise;
  fade.next_mark = length;
  strength_ = strength;
  if (after_mark_) take_gap(since_mark_, fade);
  since_mark_ = 0;
  gap_peak_ = 0;
  after_mark_ = true;
  take_mark(length);
}

void KeyingTracker::space(double length, double peak) {
  if (!locked_) {
    if (held_count_ == 0) return;  // before the first mark: nothing to learn
    if (!held_[held_count_ - 1].mark) {
      held_[held_count_ - 1].length += length;
    } else if (held_count_ < kHeldKept) {
      held_[held_count_++] = {length, false};
    }
    return;
  }
  clock_ += length;
  since_mark_ += length;
  gap_peak_ = std::max(gap_peak_, peak);
}

void KeyingTracker::quiet(double length) {
  if (!locked_ || !after_mark_) return;
  const double gap = since_mark_ + length;
  // Surely no gap inside a letter (and at the latest, a word gap after the
  // character's end, when it must be shown): the character has ended.
  if (char_open_ &&
      (gap > word_gap() || (gap > letter_threshold() && gap > std::exp(element_ + kEndedSpreads * element_spread())))) {
    search_.end_character(strength_ < kFadedShare);
    char_open_ = false;
  }
  if (!gap_taken_ && gap >= (first_gap() ? pause() : kDecidedWords * word_gap())) {
    // Longer than any but the longest word gaps: the search decides it now,
    // so that the blank shows while the line is still quiet.
    KeyingSearch::Fade fade;
    fade.faded = strength_ < kFadedShare;
    fade.bump = gap_peak_ >= kBumpNoise;
    search_.gap(gap, classes(), fade);
    gap_taken_ = true;
  }
  search_.commit(clock_ + length - word_gap());
  drain_search();
}

void KeyingTracker::marking(double length) {
  if (!locked_) return;
  // A character due a word gap after its end shows then, though the line is
  // marked by the next one.
  search_.commit(clock_ + length - word_gap());
  drain_search();
}

void KeyingTracker::drain_search() {
  // A lone dit between two blanks is what noise keys most: it waits for
  // what comes after it.
  while (const uint8_t b = search_.take()) {
    if (lone_dit_) {
      lone_dit_ = false;
      if (b == ' ') continue;
      put('E');
      word_ended_ = false;
    }
    if (b == ' ') {
      if (!word_ended_) put(' ');
      word_ended_ = true;
    } else if (b == 'E' && word_ended_) {
      lone_dit_ = true;
    } else {
      put(b);
      word_ended_ = false;
    }
  }
}

uint8_t KeyingTracker::take() {
  if (out_count_ == 0) return 0;
  const uint8_t b = out_[out_head_];
  out_head_ = (out_head_ + 1) % out_.size();
  --out_count_;
  return b;
}

void KeyingTracker::put(uint8_t byte) {
  if (out_count_ == out_.size()) take();  // a reader that never takes keeps the latest
  out_[(out_head_ + out_count_) % out_.size()] = byte;
  ++out_count_;
}

void KeyingTracker::take_mark(double length) {
  char_open_ = true;
  gap_taken_ = false;
  if (length > kLongestMarkDahs * std::exp(dah_)) {
    search_.spoil(clock_);
    return;
  }
  const double v = std::log(length);
  const bool dah = v > (dit_ + dah_) / 2;
  fit_ += kFitFollow * ((std::abs(v - (dah ? dah_ : dit_)) < kClose ? 1.0 : 0.0) - fit_);
  if (fit_ < kLostFit) {
    // Chatter: nothing of it is printed, and the sender is found again. What
    // the search holds from before it is given out.
    search_.flush();
    drain_search();
    const auto out = out_;
    const size_t head = out_head_, count = out_count_;
    const bool word_ended = word_ended_;
    reset();
    out_ = out;
    out_head_ = head;
    out_count_ = count;
    word_ended_ = word_ended;
    return;
  }
  search_.mark(length, clock_, classes());
  marks_.push(v);
  element_gaps_at_mark_[marks_taken_ % SpeedStep::kMarks] = element_gaps_taken_;
  letter_gaps_at_mark_[marks_taken_ % SpeedStep::kMarks] = letter_gaps_taken_;
  ++marks_taken_;
  if (step_.push(v - (dah ? dah_ : dit_))) follow_step();
  else learn_marks();
  search_.commit(clock_ - word_gap());
  drain_search();
}

void KeyingTracker::take_gap(double length, const KeyingSearch::Fade& fade) {
  const double v = std::log(length);
  if (first_gap() && length > word_threshold() && length <= pause()) {
    // The first gap between characters is one between letters, however
    // long: Farnsworth's lie where words would. The centres start from it.
    letter_ = v;
    word_ = std::max(word_, v + kWordOverLetter);
  }
  if (!gap_taken_) search_.gap(length, classes(), fade);
  if (length <= letter_threshold()) {
    // A drop-out far shorter than a dit teaches nothing; the median of the
    // rest stands against the odd one that is left.
    if (v < element_ - kMaxWeight) return;
    element_gaps_.push(v);
    ++element_gaps_taken_;
    learn_element_gaps();
    return;
  }
  if (length <= pause()) {
    letter_elements_[letter_gaps_.next] = element_;
    letter_gaps_.push(v - element_);
    ++letter_gaps_taken_;
    learn_letter_gaps();
  }
}

void KeyingTracker::learn_element_gaps() {
  if (element_gaps_.count == 0) return;
  std::array<double, kElementGapsKept> sorted{};
  std::copy_n(element_gaps_.log.begin(), element_gaps_.count, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + element_gaps_.count);
  // However light or heavy the weight, the gap inside a letter stays
  // within a factor of the dit mark.
  element_ = std::clamp(sorted[element_gaps_.count / 2], dit_ - kMaxWeight, dit_ + kMaxWeight);
}

void KeyingTracker::follow_step() {
  // The latest SpeedStep::kMarks marks are of the new speed; what was learnt
  // before them moves by the ratio between them and the old centres, so that
  // every class is of the new speed at once.
  constexpr size_t kNew = SpeedStep::kMarks;
  if (marks_.count <= kNew) return learn_marks();
  const auto back = [](auto& recent, size_t i) -> double& {
    return recent.log[(recent.next + recent.log.size() - 1 - i) % recent.log.size()];
  };
  std::array<double, kMarksKept> sorted{};
  const size_t old = marks_.count - kNew;
  for (size_t i = 0; i < old; ++i) sorted[i] = back(marks_, kNew + i);
  std::sort(sorted.begin(), sorted.begin() + old);
  double lo = dit_, hi = dah_;
  two_means(sorted.data(), old, lo, hi);
  double shift = 0;
  for (size_t i = 0; i < kNew; ++i) {
    const double v = back(marks_, i);
    shift += v - (v > (lo + hi) / 2 ? hi : lo);
  }
  shift /= static_cast<double>(kNew);
  // The gaps inside letters since the first of them must have moved too: a
  // hand's run of long or short marks is not a step.
  const size_t first = marks_taken_ % kNew;
  const size_t new_elements = std::min(element_gaps_taken_ - element_gaps_at_mark_[first], element_gaps_.count);
  double gaps_shift = 0;
  for (size_t i = 0; i < new_elements; ++i) gaps_shift += back(element_gaps_, i) - element_;
  if (new_elements < kStepGaps || shift == 0 ||
      gaps_shift / static_cast<double>(new_elements) / shift < kStepGapsShare) {
    return learn_marks();
  }
  for (size_t i = kNew; i < marks_.count; ++i) back(marks_, i) += shift;
  dit_ = lo + shift;
  dah_ = hi + shift;
  learn_marks();
  // The gaps since the first of the new marks are of the new speed already.
  for (size_t i = new_elements; i < element_gaps_.count; ++i) back(element_gaps_, i) += shift;
  const double element = element_;
  learn_element_gaps();
  // Letter and word gaps are learnt as ratios: those measured against the
  // old element gap are measured again against the new.
  const size_t new_letters = std::min(letter_gaps_taken_ - letter_gaps_at_mark_[first], letter_gaps_.count);
  for (size_t i = 0; i < new_letters; ++i) {
    const size_t k = (letter_gaps_.next + kLetterGapsKept - 1 - i) % kLetterGapsKept;
    letter_gaps_.log[k] += letter_elements_[k] - element_;
  }
  letter_ += element_ - element;
  word_ += element_ - element;
  learn_letter_gaps();
}

void KeyingTracker::learn_marks() {
  if (marks_.count < kMarksLearnt) return;
  std::array<double, kMarksKept> sorted{};
  std::copy_n(marks_.log.begin(), marks_.count, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + marks_.count);
  double lo = dit_, hi = dah_;
  two_means(sorted.data(), marks_.count, lo, hi);
  if (hi - lo < kMinWeight) return;
  dit_ = lo;
  dah_ = hi;
}

void KeyingTracker::learn_letter_gaps() {
  if (letter_gaps_.count < 3) return;
  std::array<double, kLetterGapsKept> sorted{};
  std::copy_n(letter_gaps_.log.begin(), letter_gaps_.count, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + letter_gaps_.count);
  double letter = letter_ - element_, word = word_ - element_;
  letter_and_word(sorted.data(), letter_gaps_.count, letter, word);
  letter_ = element_ + letter;
  word_ = element_ + word;
}

size_t KeyingTracker::fitting_run() const {
  // The latest kFittingMarks marks, each close to a centre, with every space
  // between them at least close to a gap inside a letter.
  size_t marks = 0, i = held_count_;
  while (i > 0 && marks < kFittingMarks) {
    const Held& h = held_[--i];
    const double v = std::log(h.length);
    const bool fits = h.mark ? std::min(std::abs(v - dit_), std::abs(v - dah_)) < kClose : v > element_ - kClose;
    if (!fits) return held_count_;
    if (h.mark) ++marks;
  }
  return marks == kFittingMarks ? i : held_count_;
}

bool KeyingTracker::first_gap() const { return !primed_ && letter_gaps_.count == 0; }

double KeyingTracker::pause() const { return kPauseWords * std::exp(word_); }

size_t KeyingTracker::start_of_run(size_t from) const {
  // Back from the first marks that fit to where the sending began: over the
  // marks before them that are elements at all (a hand's first dah may run
  // short, its first dit light), as far as the last gap longer than a word's.
  if (from >= held_count_) return from;
  while (from >= 2 && held_[from - 1].length <= std::exp(word_)) {
    const double m = held_[from - 2].length;
    if (m < kSpikeShare * std::exp(dit_) || m > kLongestMarkDahs * std::exp(dah_)) break;
    from -= 2;
  }
  return from;
}

bool KeyingTracker::try_lock() {
  std::array<double, kHeldKept> m{}, s{};
  size_t nm = 0, ns = 0;
  for (size_t i = 0; i < held_count_; ++i) {
    (held_[i].mark ? m[nm++] : s[ns++]) = std::log(held_[i].length);
  }
  if (nm < 4) return false;
  std::sort(m.begin(), m.begin() + nm);
  std::sort(s.begin(), s.begin() + ns);
  size_t step_at = 0;
  double step = 0;
  for (size_t i = 1; i < nm; ++i) {
    if (m[i] - m[i - 1] > step) {
      step = m[i] - m[i - 1];
      step_at = i;
    }
  }
  double lo, hi;
  if (step >= kMinStep) {
    lo = mean_of(m.begin(), m.begin() + step_at);
    hi = mean_of(m.begin() + step_at, m.begin() + nm);
    if (hi - lo < kMinWeight) return false;
  } else if (nm >= kAlikeMarks && ns >= 3) {
    // Every mark alike: dits if they last about as long as the shortest
    // third of the spaces (the gaps inside letters), else dahs.
    const double marks = mean_of(m.begin(), m.begin() + nm);
    const double gaps = mean_of(s.begin(), s.begin() + std::max<size_t>(1, ns / 3));
    lo = marks - gaps < std::log(2.0) ? marks : marks - kThree;
    hi = lo + kThree;
  } else {
    return false;
  }
  // Morse, not chatter: most marks sit close to their centre, and many
  // spaces last about a dit (the gaps inside letters).
  size_t marks_close = 0, spaces_close = 0;
  for (size_t i = 0; i < nm; ++i) marks_close += std::min(std::abs(m[i] - lo), std::abs(m[i] - hi)) < kClose ? 1u : 0u;
  for (size_t i = 0; i < ns; ++i) spaces_close += std::abs(s[i] - lo) < kClose ? 1u : 0u;
  if (static_cast<double>(marks_close) < kCloseMarks * static_cast<double>(nm) ||
      static_cast<double>(spaces_close) < kCloseSpaces * static_cast<double>(ns)) {
    return false;
  }
  lock(lo, hi);
  // The spaces held set the element gap; letter and word gaps start from it
  // and from the gaps between letters held.
  const auto inside = std::upper_bound(s.begin(), s.begin() + ns, dit_ + std::log(2.0));
  element_ = inside != s.begin() ? mean_of(s.begin(), inside) : dit_;
  letter_ = element_ + kThree;
  word_ = element_ + kSeven;
  const auto between = std::upper_bound(s.begin(), s.begin() + ns, std::log(letter_threshold()));
  if (s.begin() + ns - between >= 3) {
    letter_and_word(&*between, static_cast<size_t>(s.begin() + ns - between), letter_, word_);
  }
  return true;
}

void KeyingTracker::lock(double log_dit, double log_dah) {
  locked_ = true;
  dit_ = log_dit;
  dah_ = log_dah;
  marks_.clear();
  element_gaps_.clear();
  letter_gaps_.clear();
  step_.clear();
}
