// SPDX-License-Identifier: GPL-3.0-or-later
// Where the speaker's audio goes: a WAV file rendered in interface time, or
// the sound card rendered in real time. The timer model hands each output the
// new state with the interface time at which it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pit/speaker_render.h"

class Clock;

struct AudioOut {
  virtual ~AudioOut() = default;
  // The speaker or the key line changed at interface time at_ns.
  virtual void change(int64_t at_ns, const SpeakerState& state) = 0;
  // Frames rendered so far (written to the file, or handed to the card).
  virtual int64_t frames_out() = 0;
  // Teardown: everything up to now_ns is rendered, the output closed.
  virtual void finish(int64_t now_ns) = 0;
};

inline constexpr int AUDIO_SAMPLE_RATE = 48000;

// Each puts the output it made in out, or gives the reason it could not and
// leaves out alone; nothing is printed either way.
// Pre: path names a file to create. wait_when_full: the virtual clock's (see
// OutputWriterOptions).
std::optional<std::string> make_wav_out(const std::string& path, int sidetone_hz, bool wait_when_full,
                                        std::unique_ptr<AudioOut>& out);
// An output device of the sound system (device empty: the default one).
std::optional<std::string> make_sound_card_out(const Clock& clock, int sidetone_hz, const std::string& device,
                                               std::unique_ptr<AudioOut>& out);
