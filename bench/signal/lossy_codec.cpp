// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/signal/lossy_codec.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstddef>

// Passes mono samples through an Opus encoder and decoder one frame at a time, in order, since
// both carry state between frames. Extra silence at the end pushes the delayed tail out, and the
// same number of samples is then cut from the front, so the result is as long as the input. A
// failure on the way gives an empty vector.
std::vector<float> through_opus(const std::vector<float>& samples, int rate_hz, int bitrate_bps) {
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(rate_hz, 1, OPUS_APPLICATION_AUDIO, &error);
  if (error != OPUS_OK || !enc) return {};
  OpusDecoder* dec = opus_decoder_create(rate_hz, 1, &error);
  if (error != OPUS_OK || !dec) {
    opus_encoder_destroy(enc);
    return {};
  }
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(bitrate_bps));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
  // 20 ms frames, the codec's usual.
  const auto frame = static_cast<size_t>(rate_hz / 50);
  std::vector<float> in(frame), out(frame), decoded;
  std::vector<unsigned char> packet(4000);
  const size_t total = samples.size() + static_cast<size_t>(lookahead);
  for (size_t at = 0; at < total; at += frame) {
    // Cleared each time so that a short last frame, and those past the input, are padded with
    // silence.
    std::fill(in.begin(), in.end(), 0.0f);
    if (at < samples.size())
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), std::min(frame, samples.size() - at), in.begin());
    const opus_int32 bytes = opus_encode_float(enc, in.data(), static_cast<int>(frame), packet.data(),
                                               static_cast<opus_int32>(packet.size()));
    const int got =
        bytes > 0 ? opus_decode_float(dec, packet.data(), bytes, out.data(), static_cast<int>(frame), 0) : -1;
    // Drops what was decoded so far, so the length check below returns an empty result after both
    // codec objects are freed.
    if (got < 0) {
      decoded.clear();
      break;
    }
    decoded.insert(decoded.end(), out.begin(), out.begin() + got);
  }
  opus_decoder_destroy(dec);
  opus_encoder_destroy(enc);
  if (decoded.size() < total) return {};
  std::vector<float> aligned(decoded.begin() + lookahead, decoded.begin() + static_cast<std::ptrdiff_t>(total));
  for (float& v : aligned) v = std::clamp(v, -1.0f, 1.0f);
  return aligned;
}
