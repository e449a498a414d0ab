// SPDX-License-Identifier: GPL-3.0-or-later
// A lossy codec's artefacts on generated audio, for the benchmark: the
// samples encoded with Opus (Debian's libopus) at a low bit rate and decoded
// again, as a recording passed through a compressed stream would be.
#pragma once

#include <vector>

// The samples through Opus at bitrate_bps and back, the codec's delay taken
// out so the keyed edges stay where they were. rate_hz must be one Opus takes
// (8, 12, 16, 24 or 48 kHz). Gives an empty vector if the codec refuses.
std::vector<float> through_opus(const std::vector<float>& samples, int rate_hz, int bitrate_bps);
