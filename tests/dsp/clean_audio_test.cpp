// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector on audio with next to no noise: a noiseless render, and
// one whose only impairment is a lossy codec's artefacts (modelled: noise
// tens of dB under each frame's level, smeared into the gaps around each
// mark). Its line, read by a plain decoder of mark and gap lengths at the
// sender's speed, must copy the text.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "tests/dsp/line_decoder.h"
#include "tests/support/table.h"

namespace {

// CER in tenths of a percent of a text of about 200 characters at 25 wpm.
long copy_cer(double rate_hz, double snr_db, double smear_db) {
  CwSignalParams s;
  s.text = traffic_text(9, 200);
  s.rate_hz = rate_hz;
  s.snr_db = snr_db;
  s.smear_db = smear_db;
  s.seed = 3;
  const CwSignal sig = make_cw_signal(s);
  ToneDetector d(rate_hz);
  d.set_dit_seconds(1.2 / s.wpm);
  std::vector<ToneEdge> edges;
  for (size_t i = 0; i < sig.samples.size(); i += 512) {
    d.feed(&sig.samples[i], std::min<size_t>(512, sig.samples.size() - i), edges);
  }
  const std::string copy = decode(edges, 1.2 / s.wpm * rate_hz);
  // At most 1%: the first letter, lost while the tone is found, and one more.
  const double cer = character_error_rate(s.text, copy);
  EXPECT_LE(cer, 0.01) << normalise_copy(s.text) << "\n" << normalise_copy(copy);
  return cer <= 0.01 ? 0 : std::lround(1000 * cer);
}

TEST(ToneDetectorCleanAudio, CopiesNoiselessKeyingAndACodecsArtefacts) {
  // Rows: rate, SNR (200: no noise), the codec's artefacts in dB under the
  // signal (0: none); each copies with CER at most 1%.
  expect_table<std::tuple<double, double, double>, long>(
      {
          {{8000, 200, 0}, 0},
          {{48000, 200, 0}, 0},
          {{8000, 200, -30}, 0},
          {{48000, 200, -20}, 0},
          {{8000, 200, -40}, 0},
          // With a little noise the artefacts still stand far over it.
          {{8000, 60, -30}, 0},
          // Noise 40 dB down already hides the artefacts.
          {{8000, 40, -30}, 0},
      },
      copy_cer);
}

}  // namespace
