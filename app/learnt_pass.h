// SPDX-License-Identifier: GPL-3.0-or-later
// What one learning pass over a recording learnt of the sender, and the
// judgment of it: which of two passes to keep, and whether a pass ends the
// search for the sender.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A sender found this early in a pass (or in its first quarter) ends the search.
inline constexpr uint32_t FOUND_EARLY_MS = 10'000;
// ...if the line was marked at least this share of the time heard after it.
// A sender keys about 45% of the time at standard spacing and 20% with
// letters at 20 wpm spaced as at 8. On a weak signal the seeking filter, a
// fast sender's, can find a sender in the noise-torn first marks at half
// the real dit; matched to that, the detector lets in so much noise that
// the real marks hardly rise over its floor, its noise level learns from
// them, and the line stays quiet for the rest of the recording under a
// sender still held: such a pass heard marks 1 to 7% of the time.
inline constexpr double LEAST_MARKED_SHARE = 0.1;

// What one pass over the recording learnt of the sender.
struct Learnt {
  std::vector<double> marks, spaces;  // heard from the sender's finding on, in ticks
  std::optional<double> tone_hz;
  std::optional<uint32_t> found_ms;  // when the sender was found
  bool held = false;                 // and still known at the end
  uint32_t length_ms = 0;

  // The line was marked a fair share of the time since the finding: the
  // sender held was heard keying.
  bool keyed() const;
  // Found, held and heard keying, and found sooner, is better.
  bool better_than(const Learnt& o) const;
  // Held and heard keying, found early: no slower seeking filter can do
  // better. A sender lost by the end was the noise's, or followed into it;
  // one under which the line fell quiet was found at the wrong speed.
  bool ends_search() const;
};
