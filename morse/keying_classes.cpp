// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_classes.h"

#include <algorithm>
#include <cmath>

#include "morse/log_clusters.h"

const double KeyingClasses::kMinWeight = std::log(2.0);
const double KeyingClasses::kThreeDits = std::log(3.0);

namespace {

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
const double kSeven = std::log(7.0);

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
constexpr size_t kMarksLearnt = KeyingClasses::kMarksKept / 2;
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

double KeyingClasses::dit_mark() const { return std::exp(dit_); }
double KeyingClasses::dah_mark() const { return std::exp(dah_); }
double KeyingClasses::element_gap() const { return std::exp(element_); }
double KeyingClasses::letter_gap() const { return std::exp(letter_); }
double KeyingClasses::word_gap() const { return std::exp(word_); }
double KeyingClasses::dah_threshold() const { return std::exp((dit_ + dah_) / 2); }
double KeyingClasses::letter_threshold() const {
  // From the gaps alone: a heavy or light weight shifts the marks against them.
  const double element = element_;
  const double letter = std::max(letter_, element + kMinLetterStep);
  return std::exp(std::min(element + kLetterThresholdShare * (letter - element), element + kLetterThresholdMax));
}
double KeyingClasses::word_threshold() const { return std::exp(letter_ + kWordThresholdShare * (word_ - letter_)); }

bool KeyingClasses::spike(double length) const { return length < kSpikeShare * std::exp(dit_); }
bool KeyingClasses::too_long(double length) const { return length > kLongestMarkDahs * std::exp(dah_); }
bool KeyingClasses::first_gap() const { return !primed_ && letter_gaps_.count == 0; }
double KeyingClasses::pause() const { return kPauseWords * std::exp(word_); }

double KeyingClasses::element_spread() const {
  constexpr double kUnknown = 0.2;  // none heard yet
  return spread_of(element_gaps_.log.begin(),
                   element_gaps_.log.begin() + static_cast<std::ptrdiff_t>(element_gaps_.count), element_, kUnknown);
}

KeyingSearch::Classes KeyingClasses::classes() const {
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

const double* KeyingClasses::start_gaps(const double* spaces, size_t n) {
  // Gaps inside letters: those under two dit marks.
  const double* inside = std::upper_bound(spaces, spaces + n, dit_ + std::log(2.0));
  element_ = inside != spaces ? mean_of(spaces, inside) : dit_;
  letter_ = element_ + kThreeDits;
  word_ = element_ + kSeven;
  return std::upper_bound(spaces, spaces + n, std::log(letter_threshold()));
}

bool KeyingClasses::prime(const std::vector<double>& marks, const std::vector<double>& spaces) {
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
  *this = KeyingClasses{};
  dit_ = lo;
  dah_ = hi;
  const double* between = start_gaps(s.data(), s.size());
  const double* end = s.data() + s.size();
  if (end - between >= 3) {
    // Pauses far beyond the word gaps are left out of the word cluster.
    const double median = between[(end - between) / 2];
    const double* pauses = std::upper_bound(between, end, median + std::log(6.0));
    if (pauses - between >= 3) letter_and_word(between, static_cast<size_t>(pauses - between), letter_, word_);
  }
  primed_ = true;
  return true;
}

void KeyingClasses::lock(double log_dit, double log_dah, const double* spaces, size_t n) {
  dit_ = log_dit;
  dah_ = log_dah;
  marks_.clear();
  element_gaps_.clear();
  letter_gaps_.clear();
  step_.clear();
  // The spaces held set the element gap; letter and word gaps start from it
  // and from the gaps between letters held.
  const double* between = start_gaps(spaces, n);
  if (spaces + n - between >= 3) letter_and_word(between, static_cast<size_t>(spaces + n - between), letter_, word_);
}

void KeyingClasses::learn_mark(double log_length) {
  const double v = log_length;
  marks_.push(v);
  element_gaps_at_mark_[marks_taken_ % SpeedStep::kMarks] = element_gaps_taken_;
  letter_gaps_at_mark_[marks_taken_ % SpeedStep::kMarks] = letter_gaps_taken_;
  ++marks_taken_;
  if (step_.push(v - mark_centre(v))) follow_step();
  else learn_marks();
}

void KeyingClasses::start_spacing(double length) {
  if (first_gap() && length > word_threshold() && length <= pause()) {
    // The first gap between characters is one between letters, however
    // long: Farnsworth's lie where words would. The centres start from it.
    const double v = std::log(length);
    letter_ = v;
    word_ = std::max(word_, v + kWordOverLetter);
  }
}

void KeyingClasses::learn_gap(double length) {
  const double v = std::log(length);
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

void KeyingClasses::learn_element_gaps() {
  if (element_gaps_.count == 0) return;
  std::array<double, kElementGapsKept> sorted{};
  std::copy_n(element_gaps_.log.begin(), element_gaps_.count, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + element_gaps_.count);
  // However light or heavy the weight, the gap inside a letter stays
  // within a factor of the dit mark.
  element_ = std::clamp(sorted[element_gaps_.count / 2], dit_ - kMaxWeight, dit_ + kMaxWeight);
}

void KeyingClasses::learn_marks() {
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

void KeyingClasses::learn_letter_gaps() {
  if (letter_gaps_.count < 3) return;
  std::array<double, kLetterGapsKept> sorted{};
  std::copy_n(letter_gaps_.log.begin(), letter_gaps_.count, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + letter_gaps_.count);
  double letter = letter_ - element_, word = word_ - element_;
  letter_and_word(sorted.data(), letter_gaps_.count, letter, word);
  letter_ = element_ + letter;
  word_ = element_ + word;
}

void KeyingClasses::follow_step() {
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
