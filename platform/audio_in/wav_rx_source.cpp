// SPDX-License-Identifier: GPL-3.0-or-later
// A recording through the tone detector. The file is read and detected only as
// far as the line is sampled (plus the detector's delay), so the memory it
// needs does not grow with the file.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/tone_detector.h"
#include "platform/audio_in/audio_rx_source.h"
#include "platform/audio_in/detected_line.h"
#include "platform/audio_in/sound_file.h"

namespace {

constexpr size_t kBlockFrames = 1024;
constexpr int64_t kLookaheadNs = 1'000'000'000;  // how far next_edge_after reads ahead

class WavRxSource final : public RxSource {
 public:
  WavRxSource(std::unique_ptr<SoundStream> wav, int tone_hz)
      : wav_(std::move(wav)),
        rate_(wav_->format().rate_hz),
        detector_(rate_, tone_hz > 0 ? std::optional<double>(tone_hz) : std::nullopt) {
    // The first character after the silence is copied once the tone is found.
    detector_.keep_first_character(true);
    detector_.set_dit_seconds(1.2 / 25);
    length_ns_ = ns_of(static_cast<int64_t>(wav_->format().frames));
  }

  bool level_at(int64_t t) override {
    detect_past(t);
    return line_.history().level_at(t);
  }

  std::optional<int64_t> next_edge_after(int64_t t) override {
    // From before the cut the history answers without reading on.
    if (t >= line_.history().cut_ns()) detect_past(t + kLookaheadNs);
    return line_.history().next_change_after(t);
  }

  void forget_before(int64_t t) override { line_.history().forget_before(t); }

  size_t edges_held() const override { return line_.history().held().size(); }

  void receiver_dit(int64_t dit_ns) override { detector_.set_dit_seconds(static_cast<double>(dit_ns) / 1e9); }
  void receiver_follows(double shortest_share) override { detector_.follow_sender(shortest_share); }

  std::optional<RxAudioStatus> audio_status() const override {
    return RxAudioStatus{detector_.tone_hz(), detector_.snr_db()};
  }

  std::optional<double> mark_strength(int64_t t) const override { return line_.mark_strength(t); }
  std::optional<double> gap_peak(int64_t t) const override { return line_.gap_peak(t); }

  // The line runs behind the audio by the detector's lag (the first
  // character gone through again), so it has played the file that much later;
  // the lag only shrinks, so the end is never called early.
  std::optional<int64_t> length_ns() const override { return length_ns_ + ns_of(detector_.lag_samples()); }

 private:
  int64_t ns_of(int64_t sample) const {
    return static_cast<int64_t>(std::llround(static_cast<double>(sample) * 1e9 / rate_));
  }

  // Runs the detector until the line is final beyond t (or the file is done).
  void detect_past(int64_t t) {
    const auto target = static_cast<int64_t>(std::ceil(static_cast<double>(t) * rate_ / 1e9)) + 1;
    while (!done_ && detector_.decided_before() <= target) {
      size_t n = wav_->read(block_.data(), block_.size());
      if (n == 0) {
        // Past the end: silence long enough to let a last mark end.
        if (flush_left_ < 0) flush_left_ = 2 * detector_.latency_samples() + 1;
        n = static_cast<size_t>(std::min<int64_t>(flush_left_, static_cast<int64_t>(block_.size())));
        std::fill_n(block_.begin(), n, 0.0f);
        flush_left_ -= static_cast<int64_t>(n);
        if (flush_left_ <= 0) done_ = true;
      }
      found_.clear();
      detector_.feed(block_.data(), n, found_);
      for (const ToneEdge& e : found_) line_.push(ns_of(e.at_sample), e);
    }
  }

  std::unique_ptr<SoundStream> wav_;
  double rate_;
  ToneDetector detector_;
  std::vector<float> block_ = std::vector<float>(kBlockFrames);
  std::vector<ToneEdge> found_;
  DetectedLine line_;  // the detector's edges, in the file's time
  bool done_ = false;
  int64_t flush_left_ = -1;
  int64_t length_ns_ = 0;
};

}  // namespace

std::optional<std::string> make_wav_rx_source(const std::string& path, int tone_hz, std::unique_ptr<RxSource>& source) {
  auto wav = std::make_unique<SoundStream>();
  if (auto e = wav->open(path)) return e;
  source = std::make_unique<WavRxSource>(std::move(wav), tone_hz);
  return std::nullopt;
}
