// SPDX-License-Identifier: GPL-3.0-or-later
// A capture device through SDL at the device's own rate. SDL's capture thread
// runs the tone detector on every buffer and keeps the edges, stamped with the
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
#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>

#include "dsp/tone_detector.h"
#include "platform/audio_in/audio_rx_source.h"
#include "platform/clock/clock.h"
#include "platform/pit/audio_out.h"

namespace {

constexpr int kBufferFrames = 240;     // 5 ms at 48 kHz
constexpr double kDriftFollow = 0.01;  // share of a later anchor taken per buffer

class CaptureRxSource final : public RxSource {
 public:
  CaptureRxSource(const Clock& clock, int tone_hz) : clock_(clock), tone_hz_(tone_hz) {}
  ~CaptureRxSource() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }

  std::optional<std::string> open(const std::string& name) {
    if (!sdl_audio_init_quietly()) return std::string("the sound system cannot start: ") + SDL_GetError();
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferFrames;
    want.callback = &CaptureRxSource::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      std::string why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return "cannot open the capture device" + (why.empty() ? std::string() : ": " + why);
    }
    rate_ = have.freq;
    detector_.emplace(rate_, tone_hz_ > 0 ? std::optional<double>(tone_hz_) : std::nullopt);
    // The first character after the silence is copied once the tone is
    // found, the line running a little later until the next long silence.
    detector_->keep_first_character(true);
    detector_->set_dit_seconds(dit_s_.load());
    SDL_PauseAudioDevice(device_, 0);
    return std::nullopt;
  }

  bool level_at(int64_t t) override {
    if (!origin_) origin_ = clock_.sample_ns() - t;
    const int64_t at = *origin_ + t - delay_ns_.load();
    std::lock_guard lock(mu_);
    bool level = before_level_;
    for (const LineEdge& e : edges_) {
      if (e.at_ns > at) break;
      level = e.level;
    }
    return level;
  }

  size_t edges_held() const override {
    std::lock_guard lock(mu_);
    return edges_.size();
  }

  void receiver_dit(int64_t dit_ns) override { dit_s_ = static_cast<double>(dit_ns) / 1e9; }

  std::optional<RxAudioStatus> audio_status() const override {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  static void callback(void* self, Uint8* stream, int len) {
    static_cast<CaptureRxSource*>(self)->captured(reinterpret_cast<const int16_t*>(stream),
                                                  static_cast<size_t>(len) / sizeof(int16_t));
  }

  void captured(const int16_t* in, size_t n) {
    if (!thread_set_) {
      // Only the thread that times the key line runs ahead of others.
      const sched_param normal{};
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
      thread_set_ = true;
    }
    const int64_t now = clock_.now_ns();
    samples_ += static_cast<int64_t>(n);
    const double anchor = static_cast<double>(now) - static_cast<double>(samples_) * 1e9 / rate_;
    if (!anchored_ || anchor < anchor_ns_) anchor_ns_ = anchor;
    else anchor_ns_ += kDriftFollow * (anchor - anchor_ns_);
    anchored_ = true;

    block_.resize(n);
    for (size_t i = 0; i < n; ++i) block_[i] = static_cast<float>(in[i]) / 32768.0f;
    detector_->set_dit_seconds(dit_s_.load());
    delay_ns_ = static_cast<int64_t>(
        static_cast<double>(detector_->latency_samples() + 3 * static_cast<int64_t>(n) / 2) * 1e9 / rate_);
    found_.clear();
    detector_->feed(block_.data(), n, found_);

    std::lock_guard lock(mu_);
    for (const ToneEdge& e : found_) {
      edges_.push_back(
          {static_cast<int64_t>(std::llround(anchor_ns_ + static_cast<double>(e.at_sample) * 1e9 / rate_)), e.level});
    }
    while (edges_.size() > kAudioEdgesKept) {
      before_level_ = edges_.front().level;
      edges_.pop_front();
    }
    status_ = RxAudioStatus{detector_->tone_hz(), detector_->snr_db()};
  }

  const Clock& clock_;
  int tone_hz_;
  SDL_AudioDeviceID device_ = 0;
  double rate_ = 48000;
  std::atomic<double> dit_s_{1.2 / 25};
  std::optional<int64_t> origin_;     // interface time of the source's time 0
  std::atomic<int64_t> delay_ns_{0};  // how far the line plays behind the audio

  // The capture thread's own.
  std::optional<ToneDetector> detector_;
  std::vector<float> block_;
  std::vector<ToneEdge> found_;
  bool thread_set_ = false;
  bool anchored_ = false;
  double anchor_ns_ = 0;  // interface time of sample 0
  int64_t samples_ = 0;

  mutable std::mutex mu_;       // guards what follows
  std::deque<LineEdge> edges_;  // interface time
  bool before_level_ = false;
  std::optional<RxAudioStatus> status_ = RxAudioStatus{};
};

}  // namespace

std::unique_ptr<RxSource> make_capture_rx_source(const std::string& device, int tone_hz, const Clock& clock,
                                                 std::string& error) {
  auto source = std::make_unique<CaptureRxSource>(clock, tone_hz);
  if (auto e = source->open(device)) {
    error = *e;
    return nullptr;
  }
  return source;
}

std::vector<std::string> capture_device_names() {
  std::vector<std::string> names;
  if (!sdl_audio_init_quietly()) return names;
  const int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}
