// SPDX-License-Identifier: GPL-3.0-or-later
// The noise level of a stretch of envelope taken as a whole (the audio held
// while the tone was being found, gone through again at the tone): the
// envelope's mean over the gaps in it, where the filter held only noise.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

// The mean of envelope (a filter of length working samples, filled from
// empty at its first sample) over every sample lying more than one filter
// length from any sample the line could open a mark on: that far from a
// mark the filter holds none of it, and the filter's filling (its first
// length) is left out with it. A mark could open at or over the line's
// threshold halfway from the noise to highest, or the floor of a few noise
// levels where that is lower (a mark deep in a fade lies far under the
// highest). The noise is what is measured: first with none (halfway is then
// half of highest), then again with each mean found, until it stands.
// nullopt when the gaps make up fewer than kMinGapLengths filter lengths.
// Pre: length >= 1.
std::optional<double> gap_noise(std::span<const double> envelope, size_t length, double highest);

// Too few gap samples to stand for the noise: a filter length of noise is
// about one draw of it, and the warm-up of the live line (a tenth of a
// second) averages about two at 25 wpm.
inline constexpr size_t kMinGapLengths = 2;
