// SPDX-License-Identifier: GPL-3.0-or-later
// Receive lines made from a radio's audio: the tone detector's edges on the
// simulated interface's receive line. From a recording (sound_file.h), played in interface
// time from the port's first sample (so it plays on the virtual clock too),
// or from a capture device on the real clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/line/rx_source.h"

class Clock;

// Each puts the source it made in source, or gives the reason it could not
// ("cannot open it: ...", "is not a sound file libsndfile reads: ...") and
// leaves source alone. tone_hz 0: the detector finds the tone.
std::optional<std::string> make_wav_rx_source(const std::string& path, int tone_hz, std::unique_ptr<RxSource>& source);
// device empty: the default capture device; otherwise a name as
// find_sound_device (platform/sound/sound_system.h) takes it.
std::optional<std::string> make_capture_rx_source(const std::string& device, int tone_hz, const Clock& clock,
                                                  std::unique_ptr<RxSource>& source);
