// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker rendered into a WAV file in interface time: samples are made
// lazily, up to each change, so on the virtual clock a 30-second tone takes
// milliseconds to write.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pit/audio_out.h"
#include "platform/pit/wav_file.h"
#include "platform/process/process.h"

namespace {

struct WavOut final : AudioOut {
  WavFile wav;
  std::string path;
  SpeakerRenderer renderer;
  int64_t rendered = 0;  // samples made so far

  void render_to(int64_t sample) {
    std::array<int16_t, 4096> buf{};
    while (rendered < sample && !wav.failed) {
      const auto n = static_cast<size_t>(std::min<int64_t>(sample - rendered, buf.size()));
      render_frames(renderer, buf.data(), n);
      wav_append(wav, buf.data(), n);
      rendered += static_cast<int64_t>(n);
      if (wav.failed) note_failure();
    }
    rendered = std::max(rendered, sample);  // a stopped recording still counts the time
  }

  // A write that failed ends the recording, not the program: one line after exit.
  void note_failure() {
    char when[32];
    std::snprintf(when, sizeof when, "%.3f s",
                  static_cast<double>(wav.data_bytes / 2) / static_cast<double>(renderer.sample_rate));
    add_exit_note("wavequiver: WAVEQUIVER_AUDIO=" + path + ": the recording stopped at " + when +
                  " interface time: " + std::strerror(wav.error) + "; the file holds the sound up to then");
  }

  void change(int64_t at_ns, const SpeakerState& state) override {
    // A change stamped before what is written already takes effect now.
    render_to(sample_at_ns(at_ns, renderer.sample_rate));
    renderer.state = state;
  }

  int64_t frames_out() override { return rendered; }

  void finish(int64_t now_ns) override {
    render_to(sample_at_ns(now_ns, renderer.sample_rate));
    wav_close(wav);
  }

  ~WavOut() override { wav_close(wav); }
};

}  // namespace

std::unique_ptr<AudioOut> make_wav_out(const std::string& path, int sidetone_hz, std::string& error) {
  auto out = std::make_unique<WavOut>();
  if (auto err = wav_open(out->wav, path, AUDIO_SAMPLE_RATE)) {
    error = *err;
    return nullptr;
  }
  out->path = path;
  out->renderer = make_speaker_renderer(AUDIO_SAMPLE_RATE, sidetone_hz);
  return out;
}
