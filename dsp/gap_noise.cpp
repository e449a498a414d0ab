// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/gap_noise.h"

#include <algorithm>
#include <cmath>

#include "dsp/level_tracker.h"

namespace {

// The mean over the samples a filter length clear of any at or over threshold.
std::optional<double> mean_clear_of(std::span<const double> envelope, size_t length, double threshold) {
  double sum = 0;
  size_t count = 0;
  size_t low_run = 0;  // samples in a row under the threshold, up to the latest
  for (size_t k = 0; k < envelope.size(); ++k) {
    low_run = envelope[k] < threshold ? low_run + 1 : 0;
    // The sample one filter length back, with a length either side of it low.
    if (low_run > 2 * length) {
      sum += envelope[k - length];
      ++count;
    }
  }
  if (count < kMinGapLengths * length) return std::nullopt;
  return sum / static_cast<double>(count);
}

// A mean found again within this share stands. From a start far off (over
// the marks of a fade, at first) each pass comes within a few noise levels'
// worth of the last; the line's own level wanders more than this.
constexpr double kSettled = 0.01;
constexpr int kMostPasses = 10;  // the mean settles within a handful; a bound all the same

}  // namespace

std::optional<double> gap_noise(std::span<const double> envelope, size_t length, double highest) {
  std::optional<double> noise = mean_clear_of(envelope, length, LevelTracker::kThreshold * highest);
  for (int pass = 1; noise && pass < kMostPasses; ++pass) {
    const double halfway = *noise + LevelTracker::kThreshold * (highest - *noise);
    const std::optional<double> again =
        mean_clear_of(envelope, length, std::min(halfway, LevelTracker::kFloor * *noise));
    if (!again) break;
    const bool settled = std::abs(*again - *noise) <= kSettled * *noise;
    noise = again;
    if (settled) break;
  }
  return noise;
}
