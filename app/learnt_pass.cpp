// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/learnt_pass.h"

#include <algorithm>

// Judges what a pass learnt: whether its marks fill enough of the time, which of two passes ranks
// higher, and whether the search may stop. Ranking goes by having a find time, then held and
// keyed, then held, then the earlier find.
bool Learnt::keyed() const {
  double marked = 0, spaced = 0;
  for (const double m : marks) marked += m;
  for (const double s : spaces) spaced += s;
  return marked > 0 && marked >= LEAST_MARKED_SHARE * (marked + spaced);
}

bool Learnt::better_than(const Learnt& o) const {
  if (found_ms.has_value() != o.found_ms.has_value()) return found_ms.has_value();
  if ((held && keyed()) != (o.held && o.keyed())) return held && keyed();
  if (held != o.held) return held;
  // Two passes without a find time give false both ways, so neither ranks above the other.
  return found_ms && *found_ms < *o.found_ms;
}

bool Learnt::ends_search() const { return held && keyed() && *found_ms <= std::max(FOUND_EARLY_MS, length_ms / 4); }
