// SPDX-License-Identifier: GPL-3.0-or-later
// The receive line that WAVEQUIVER_RX names: idle, the demo station, keyed
// text or a text file, a replayed recording, or a radio's audio from a WAV
// file or a capture device.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/line/rx_source.h"
#include "platform/settings.h"

class Clock;

// The most of a text file (file:WPM:PATH) that is read.
inline constexpr size_t kRxTextMaxBytes = 1u << 20;

// The receive source the settings name (a capture device plays on clock).
// Throws SettingsError
// ("WAVEQUIVER_RX=...: <what is wrong>") for a file or device that cannot be used.
std::unique_ptr<RxSource> make_rx_source(const RxSetting& rx, const Clock* clock = nullptr);
