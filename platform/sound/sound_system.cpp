// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/sound_system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string_view>

namespace {

// Wraps PortAudio for callers that pick a device and move mono samples with blocking calls. A
// SoundSession has to be alive first; then find_sound_device turns a name into a PortAudio index,
// sound_device_rate picks a rate for that index, and start_mono_stream opens and starts the
// stream. Failures come back as text, with nullopt meaning success. The flag below is process-wide
// and is never cleared once set, so every later session end sees it.
std::atomic<bool> g_abandoned{false};

extern "C" void no_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports its errors on stderr by itself (a missing card, an underrun),
// from any thread and at any time. The sound library links the same ALSA
// library; giving it a silent handler keeps those reports off the screen.
void silence_alsa() {
  static bool done = false;
  if (done) return;
  done = true;
  // RTLD_NOLOAD yields a handle only if ALSA is already in the process, so a system without it is
  // left as it was.
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(&no_alsa_error);
  // The library stays loaded for the rest of the run, handler and all.
}

bool takes(SoundDirection d, const PaDeviceInfo& info) {
  return d == SoundDirection::input ? info.maxInputChannels > 0 : info.maxOutputChannels > 0;
}

const char* direction_name(SoundDirection d) { return d == SoundDirection::input ? "input" : "output"; }

}  // namespace

// Descriptor 2 belongs to the whole process, so what other threads print there is lost too while
// one lives.
QuietStderr::QuietStderr() {
  // Text buffered before this point still belongs on the real standard error.
  std::fflush(stderr);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  // The copy is numbered 3 or higher, clear of the standard descriptors. If copying fails, saved_
  // is -1, nothing is redirected and the destructor does nothing.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) dup2(null_fd, STDERR_FILENO);
  close(null_fd);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  // Flushed before the descriptor is restored, so buffered library text goes to /dev/null and not
  // to the screen.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

SoundSession::SoundSession() {
  // Must precede Pa_Initialize, whose device probing already triggers ALSA's reports.
  silence_alsa();
  QuietStderr quiet;
  const PaError e = Pa_Initialize();
  if (e != paNoError) failure_ = Pa_GetErrorText(e);
}

void sound_stream_abandoned() { g_abandoned = true; }

SoundSession::~SoundSession() {
  // A failed Pa_Initialize must not be paired with Pa_Terminate.
  if (!failure_.empty() || g_abandoned) return;
  QuietStderr quiet;
  Pa_Terminate();
}

std::vector<SoundDevice> sound_devices() {
  std::vector<SoundDevice> list;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    // Skipped entries make positions in this list differ from PortAudio's indices;
    // find_sound_device gives the index.
    if (!info || !info->name) continue;
    list.push_back({info->name, info->maxInputChannels > 0, info->maxOutputChannels > 0});
  }
  return list;
}

std::optional<std::string> find_sound_device(const std::string& name, SoundDirection direction, int& device) {
  if (name.empty()) {
    const PaDeviceIndex d =
        direction == SoundDirection::input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (d == paNoDevice) return std::string("there is no ") + direction_name(direction) + " device";
    device = d;
    return std::nullopt;
  }
  std::vector<int> containing;
  const int n = Pa_GetDeviceCount();
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || !info->name || !takes(direction, *info)) continue;
    // An exact name wins over partial matches already collected: with "USB Audio" at 0 and "USB"
    // at 1, asking for "USB" gives 1.
    if (name == info->name) {
      device = i;
      return std::nullopt;
    }
    if (std::string_view(info->name).find(name) != std::string_view::npos) containing.push_back(i);
  }
  if (containing.size() == 1) {
    device = containing.front();
    return std::nullopt;
  }
  if (containing.empty()) {
    return std::string("no ") + direction_name(direction) + " device is named so (wavequiver --list-audio lists them)";
  }
  std::string error = "more than one " + std::string(direction_name(direction)) + " device has that in its name:";
  for (size_t i = 0; i < containing.size(); ++i) {
    error += std::string(i == 0 ? " " : ", ") + Pa_GetDeviceInfo(containing[i])->name;
  }
  return error;
}

double sound_device_rate(int device, SoundDirection direction, double preferred_hz) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = 1;
  p.sampleFormat = paFloat32;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (!info) return preferred_hz;
  QuietStderr quiet;
  const bool in = direction == SoundDirection::input;
  // The unused direction is passed as null, which asks about a one-way stream.
  if (Pa_IsFormatSupported(in ? &p : nullptr, in ? nullptr : &p, preferred_hz) == paFormatIsSupported) {
    return preferred_hz;
  }
  return info->defaultSampleRate;
}

std::optional<std::string> start_mono_stream(int device, SoundDirection direction, unsigned long sample_format,
                                             double rate_hz, unsigned long frames_per_buffer, void*& stream) {
  const bool input = direction == SoundDirection::input;
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = 1;
  p.sampleFormat = sample_format;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  p.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
  QuietStderr quiet;
  stream = nullptr;
  // With no callback given, PortAudio opens the stream for blocking reads and writes.
  PaError e = Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, rate_hz, frames_per_buffer, paNoFlag,
                            nullptr, nullptr);
  if (e == paNoError) e = Pa_StartStream(stream);
  if (e == paNoError) return std::nullopt;
  // Non-null here means that opening worked but starting failed. The close result is not stored,
  // so e still holds the start's error.
  if (stream) Pa_CloseStream(stream);
  stream = nullptr;
  return Pa_GetErrorText(e);
}
