// SPDX-License-Identifier: GPL-3.0-or-later
// The host's sound system, through PortAudio: a session that starts it with
// its reports kept off the terminal, the devices it offers, and a device
// found by name. The speaker's output (platform/pit) and the capture line
// (platform/audio_in) stand on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// While one lives, the sound system is started (PortAudio counts the starts).
// Starting probes every device and prints on standard error as it goes
// (ALSA, the JACK client): that goes to /dev/null.
class SoundSession {
 public:
  SoundSession();
  ~SoundSession();
  SoundSession(const SoundSession&) = delete;
  SoundSession& operator=(const SoundSession&) = delete;
  // Empty when the sound system started, else its reason.
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
};

// A stream the sound library was cancelled inside (platform/sound/sound_thread.h)
// is left open: from then on no session stops the sound system, whose
// streams it would close.
void sound_stream_abandoned();

// Standard error goes to /dev/null while one lives (the sound library prints
// there while it opens and closes devices).
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

struct SoundDevice {
  std::string name;
  bool input = false;
  bool output = false;
};

// Every device the sound system offers. Pre: a session has started.
std::vector<SoundDevice> sound_devices();

enum class SoundDirection { input, output };

// The device that name means, for direction: empty is the default device;
// otherwise the device of exactly that name, or else the one device whose
// name contains it (names carry card numbers that change as devices are
// plugged in). Puts the device's index in device, or gives why there is
// none. Pre: a session has started.
std::optional<std::string> find_sound_device(const std::string& name, SoundDirection direction, int& device);

// The rate to open device at: preferred_hz where the device takes it, else
// its own default rate. Pre: a session has started.
double sound_device_rate(int device, SoundDirection direction, double preferred_hz);

// Opens device's mono stream for direction, read or written by blocking
// calls of frames_per_buffer frames in sample_format (a PortAudio sample
// format), at rate_hz and its lowest latency, and starts it; the library's
// prints go to /dev/null. Puts the stream in stream, or gives the library's
// reason and leaves stream null. Pre: a session has started.
std::optional<std::string> start_mono_stream(int device, SoundDirection direction, unsigned long sample_format,
                                             double rate_hz, unsigned long frames_per_buffer, void*& stream);
