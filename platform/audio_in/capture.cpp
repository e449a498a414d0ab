// SPDX-License-Identifier: GPL-3.0-or-later
// A capture device of the sound system at the device's own rate (48 kHz where
// it takes that). A thread of its own reads each buffer from the sound
// library, runs the tone detector on it and keeps the edges, stamped with the
// interface time of their samples; the receiver's samples read them. A buffer
// arrives when its last sample is captured, so the first buffers fix the
// interface time of sample 0, and later ones only move it earlier (a late
// callback says nothing about the card) or, very slowly, later (the card's
// clock drifting against the host's).
//
// The line plays a fixed delay behind the audio, just over the longest the
// detector and a buffer can take to report an edge: each edge is then on the
// line at its own time plus that delay, so marks and gaps keep their lengths
// (a word gap has little room to lose), and the delay stays under a dit
// (but for the first transmission, gone through again once its tone is found,
// which runs later until the next long silence).
//
// A device that goes away leaves the line quiet from its last sample on.
#include <portaudio.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

#include "dsp/tone_detector.h"
#include "platform/audio_in/audio_rx_source.h"
#include "platform/audio_in/detected_line.h"
#include "platform/clock/clock.h"
#include "platform/sound/sound_system.h"
#include "platform/sound/sound_thread.h"

namespace {

constexpr unsigned long kBufferFrames = 240;  // 5 ms at 48 kHz
constexpr double kDriftFollow = 0.01;         // share of a later anchor taken per buffer

class CaptureRxSource final : public RxSource {
 public:
  CaptureRxSource(const Clock& clock, int tone_hz) : clock_(clock), tone_hz_(tone_hz) {}
  ~CaptureRxSource() override {
    if (thread_) thread_->stop();
    if (thread_ && thread_->cancelled()) {
      sound_stream_abandoned();
    } else if (stream_) {
      QuietStderr quiet;
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  std::optional<std::string> open(const std::string& name) {
    if (!session_.failure().empty()) return "the sound system cannot start: " + session_.failure();
    int dev = 0;
    if (auto e = find_sound_device(name, SoundDirection::input, dev)) return e;
    rate_ = sound_device_rate(dev, SoundDirection::input, 48000);
    if (auto e = start_mono_stream(dev, SoundDirection::input, paFloat32, rate_, kBufferFrames, stream_)) {
      return "cannot open the capture device: " + *e;
    }
    detector_.emplace(rate_, tone_hz_ > 0 ? std::optional<double>(tone_hz_) : std::nullopt);
    // The first character after the silence is copied once the tone is
    // found, the line running a little later until the next long silence.
    detector_->keep_first_character(true);
    detector_->follow_sender(follow_share_.load());
    detector_->set_dit_seconds(dit_s_.load());
    thread_.emplace([this](SoundThread& t) { return step(t); }, [this] { device_gone(); });
    return std::nullopt;
  }

  bool level_at(int64_t t) override {
    if (!origin_) origin_ = clock_.sample_ns() - t;
    const int64_t at = played_at(t);
    std::lock_guard lock(mu_);
    return line_.history().level_at(at);
  }

  std::optional<double> mark_strength(int64_t t) const override { return told_at(&DetectedLine::mark_strength, t); }
  std::optional<double> gap_peak(int64_t t) const override { return told_at(&DetectedLine::gap_peak, t); }

  size_t edges_held() const override {
    std::lock_guard lock(mu_);
    return line_.history().held().size();
  }

  void receiver_dit(int64_t dit_ns) override { dit_s_ = static_cast<double>(dit_ns) / 1e9; }
  void receiver_follows(double shortest_share) override { follow_share_ = shortest_share; }

  std::optional<RxAudioStatus> audio_status() const override {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  // One buffer read and put through the detector; false once the device failed.
  bool step(SoundThread& t) {
    PaError e;
    {
      SoundThread::LibraryCall call(t);
      e = Pa_ReadStream(stream_, buffer_.data(), kBufferFrames);
    }
    if (e != paNoError && e != paInputOverflowed) return false;
    captured(buffer_.data(), buffer_.size());
    return true;
  }

  // The interface time of what the line plays at t: the line runs the
  // delay behind the audio.
  int64_t played_at(int64_t t) const { return *origin_ + t - delay_ns_.load(); }

  // What the detector told of the latest edge the line has played by t (as
  // level_at reads it).
  std::optional<double> told_at(std::optional<double> (DetectedLine::*told)(int64_t) const, int64_t t) const {
    if (!origin_) return std::nullopt;
    std::lock_guard lock(mu_);
    return (line_.*told)(played_at(t));
  }

  // The line falls quiet after the last sample the device gave.
  void device_gone() {
    std::lock_guard lock(mu_);
    line_.end(static_cast<int64_t>(std::llround(anchor_ns_ + static_cast<double>(samples_) * 1e9 / rate_)));
  }

  void captured(const float* in, size_t n) {
    const int64_t now = clock_.now_ns();
    samples_ += static_cast<int64_t>(n);
    const double anchor = static_cast<double>(now) - static_cast<double>(samples_) * 1e9 / rate_;
    if (!anchored_ || anchor < anchor_ns_) anchor_ns_ = anchor;
    else anchor_ns_ += kDriftFollow * (anchor - anchor_ns_);
    anchored_ = true;

    detector_->set_dit_seconds(dit_s_.load());
    delay_ns_ = static_cast<int64_t>(
        static_cast<double>(detector_->latency_samples() + 3 * static_cast<int64_t>(n) / 2) * 1e9 / rate_);
    found_.clear();
    detector_->feed(in, n, found_);

    std::lock_guard lock(mu_);
    for (const ToneEdge& e : found_) {
      const auto at = static_cast<int64_t>(std::llround(anchor_ns_ + static_cast<double>(e.at_sample) * 1e9 / rate_));
      line_.push(at, e);
    }
    status_ = RxAudioStatus{detector_->tone_hz(), detector_->snr_db()};
  }

  const Clock& clock_;
  int tone_hz_;
  SoundSession session_;
  PaStream* stream_ = nullptr;
  double rate_ = 48000;
  std::atomic<double> dit_s_{1.2 / 25};
  std::atomic<double> follow_share_{0};
  std::optional<int64_t> origin_;     // interface time of the source's time 0
  std::atomic<int64_t> delay_ns_{0};  // how far the line plays behind the audio

  // The capture thread's own.
  std::optional<ToneDetector> detector_;
  std::array<float, kBufferFrames> buffer_{};
  std::vector<ToneEdge> found_;
  bool anchored_ = false;
  double anchor_ns_ = 0;  // interface time of sample 0
  int64_t samples_ = 0;

  mutable std::mutex mu_;  // guards what follows
  DetectedLine line_;      // the detector's edges, in interface time
  std::optional<RxAudioStatus> status_ = RxAudioStatus{};

  std::optional<SoundThread> thread_;  // last: it stops before the rest goes
};

}  // namespace

std::optional<std::string> make_capture_rx_source(const std::string& device, int tone_hz, const Clock& clock,
                                                  std::unique_ptr<RxSource>& source) {
  auto made = std::make_unique<CaptureRxSource>(clock, tone_hz);
  if (auto e = made->open(device)) return e;
  source = std::move(made);
  return std::nullopt;
}
