// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker on the sound card: SDL pulls small buffers from its own thread
// and the callback renders them from the stream of timestamped changes.
//
// On the real clock each buffer covers the interface time that lies a fixed
// delay behind now, so a change lands in the buffer at its own time (edges
// keep their spacing); a buffer that drifts too far from that is resynchronised.
// On the virtual clock interface time has nothing to do with the card's, so a
// buffer simply plays the latest state.
//
// No sound card, a driver that fails, anything: silence, and nothing printed.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/pit/audio_out.h"

namespace {

constexpr int kBufferFrames = 512;
constexpr double kDelayNs = 25e6;   // interface time is played this far behind now
constexpr double kResyncNs = 60e6;  // drift beyond this starts a new schedule

void no_sdl_log(void*, int, SDL_LogPriority, const char*) {}
extern "C" void no_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports its errors on stderr by itself (a missing card, an underrun).
// SDL loads the library by name; giving the same library a silent handler
// first keeps those reports off the screen.
void silence_alsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) {
    set(&no_alsa_error);
  }
  // The library stays loaded for the rest of the run, handler and all.
}

// Standard error goes to /dev/null while the drivers are probed.
struct QuietStderr {
  int saved = -1;
  QuietStderr() {
    std::fflush(stderr);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    saved = dup(STDERR_FILENO);
    if (saved >= 0) dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
  ~QuietStderr() {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

struct Change {
  int64_t at_ns;
  SpeakerState state;
};

struct SoundCardOut final : AudioOut {
  const Clock& clock;
  SDL_AudioDeviceID device = 0;
  std::mutex mu;  // guards everything below
  SpeakerRenderer renderer;
  std::deque<Change> pending;
  double play_ns = 0.0;  // interface time of the next frame
  bool started = false;
  int64_t frames_played = 0;  // frames handed to the card

  explicit SoundCardOut(const Clock& c) : clock(c) {}

  static void callback(void* self, Uint8* stream, int len) {
    static_cast<SoundCardOut*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                           static_cast<size_t>(len) / sizeof(int16_t));
  }

  void fill(int16_t* out, size_t count) {
    std::lock_guard lock(mu);
    frames_played += static_cast<int64_t>(count);
    const size_t frames = count;
    const double frame_ns = 1e9 / renderer.sample_rate;
    if (clock.kind() != ClockKind::real) {
      if (!pending.empty()) renderer.state = pending.back().state;
      pending.clear();
      render_frames(renderer, out, frames);
      return;
    }
    const double target = static_cast<double>(clock.now_ns()) - kDelayNs;
    if (!started || std::abs(play_ns - target) > kResyncNs) play_ns = target;
    started = true;
    size_t done = 0;
    while (done < frames) {
      // Apply what is due at this frame, then render up to the next change.
      while (!pending.empty() && static_cast<double>(pending.front().at_ns) <= play_ns) {
        renderer.state = pending.front().state;
        pending.pop_front();
      }
      size_t n = frames - done;
      if (!pending.empty()) {
        const double until = std::ceil((static_cast<double>(pending.front().at_ns) - play_ns) / frame_ns);
        n = std::min(n, static_cast<size_t>(std::max(1.0, until)));
      }
      render_frames(renderer, out + done, n);
      done += n;
      play_ns += static_cast<double>(n) * frame_ns;
    }
  }

  int64_t frames_out() override {
    std::lock_guard lock(mu);
    return frames_played;
  }

  void change(int64_t at_ns, const SpeakerState& state) override {
    std::lock_guard lock(mu);
    pending.push_back(Change{at_ns, state});
  }

  void finish(int64_t) override {
    if (device == 0) return;
    // Fade out whatever still sounds, so closing the device does not click.
    bool was_quiet = false;
    {
      std::lock_guard lock(mu);
      for (const Change& c : pending) renderer.state = c.state;
      pending.clear();
      was_quiet = render_quiet(renderer);
      render_fade_out(renderer);
    }
    if (!was_quiet) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (std::chrono::steady_clock::now() < give_up) {
        {
          std::lock_guard lock(mu);
          if (render_quiet(renderer)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // One more buffer, so the quiet samples reach the card before it closes.
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + 1000 * kBufferFrames / AUDIO_SAMPLE_RATE));
    }
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  ~SoundCardOut() override { finish(0); }
};

}  // namespace

std::unique_ptr<AudioOut> make_sound_card_out(const Clock& clock, int sidetone_hz) {
  SDL_LogSetOutputFunction(&no_sdl_log, nullptr);
  silence_alsa();
  auto out = std::make_unique<SoundCardOut>(clock);
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{};
  want.freq = AUDIO_SAMPLE_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &SoundCardOut::callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (dev == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  out->device = dev;
  out->renderer = make_speaker_renderer(have.freq > 0 ? have.freq : AUDIO_SAMPLE_RATE, sidetone_hz);
  SDL_PauseAudioDevice(dev, 0);
  return out;
}

bool sdl_audio_init_quietly() {
  SDL_LogSetOutputFunction(&no_sdl_log, nullptr);
  silence_alsa();
  QuietStderr quiet;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
