// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker rendered into a WAV file in interface time. The timing thread
// only hands each change over; the file's own writer renders the samples up
// to it and writes them, so on the virtual clock a 30-second tone takes
// milliseconds to write, and a file that stops taking writes never holds up
// the key.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/pit/audio_out.h"
#include "platform/pit/wav_file.h"

namespace {

// A record: the speaker's new state, or (empty) only "render up to here".
struct SpeakerWavFormat final : OutputFormat {
  SpeakerWavFormat(int sample_rate, int sidetone_hz)
      : renderer(make_speaker_renderer(sample_rate, sidetone_hz)), wav(sample_rate) {}

  bool write_record(int64_t at_ns, std::span<const uint8_t> body, OutputSink& sink) override {
    // A change stamped before what is written already takes effect now.
    const int64_t upto = sample_at_ns(at_ns, renderer.sample_rate);
    std::array<int16_t, 4096> buf{};
    while (rendered < upto) {
      const auto n = static_cast<size_t>(std::min<int64_t>(upto - rendered, buf.size()));
      render_frames(renderer, buf.data(), n);
      if (!wav.append(sink, buf.data(), n)) return false;
      rendered += static_cast<int64_t>(n);
    }
    if (body.size() == sizeof(SpeakerState)) std::memcpy(&renderer.state, body.data(), sizeof(SpeakerState));
    return true;
  }
  // Also when given up: the header says what the file kept.
  void finish(OutputSink& sink) override {
    sink.flush();
    wav.patch(sink);
  }
  uint64_t cut_back_to(uint64_t file_bytes, uint64_t) const override { return WavSamples::cut_back_to(file_bytes); }
  int64_t reached_ns(uint64_t file_bytes, int64_t) const override { return wav.reached_ns(file_bytes); }

  SpeakerRenderer renderer;
  WavSamples wav;
  int64_t rendered = 0;  // samples made so far
};

struct WavOut final : AudioOut {
  std::unique_ptr<OutputWriter> out;
  int sample_rate = AUDIO_SAMPLE_RATE;
  int64_t frames = 0;  // samples handed over so far

  void change(int64_t at_ns, const SpeakerState& state) override {
    frames = std::max(frames, sample_at_ns(at_ns, sample_rate));
    std::array<uint8_t, sizeof(SpeakerState)> body{};
    std::memcpy(body.data(), &state, sizeof state);
    out->push(at_ns, body);
  }

  int64_t frames_out() override { return frames; }

  void finish(int64_t now_ns) override {
    if (!out) return;
    frames = std::max(frames, sample_at_ns(now_ns, sample_rate));
    out->push(now_ns, {});
    out->close();
  }
};

}  // namespace

std::optional<std::string> make_wav_out(const std::string& path, int sidetone_hz, bool wait_when_full,
                                        std::unique_ptr<AudioOut>& made) {
  int fd = -1;
  if (auto e = wav_create(path, AUDIO_SAMPLE_RATE, fd)) return e;
  auto out = std::make_unique<WavOut>();
  OutputWriterOptions o;
  o.setting = "WAVEQUIVER_AUDIO";
  o.path = path;
  o.holds = "the sound";
  o.queue_bytes = 64 * 1024;  // over a thousand changes: minutes of keying
  o.wait_when_full = wait_when_full;
  o.format = std::make_unique<SpeakerWavFormat>(AUDIO_SAMPLE_RATE, sidetone_hz);
  o.finish_on_fatal_signal = true;  // what is queued and its header
  out->out = std::make_unique<OutputWriter>(fd, WAV_HEADER_BYTES, std::move(o));
  made = std::move(out);
  return std::nullopt;
}
