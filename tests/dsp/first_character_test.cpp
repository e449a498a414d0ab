// SPDX-License-Identifier: GPL-3.0-or-later
// The first character after silence, while the tone is being found: with
// the audio held and gone through again once the tone is found, it is
// copied, and the line's lag that this costs is taken back in the next long
// silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "tests/dsp/line_decoder.h"

namespace {

struct Detected {
  std::vector<ToneEdge> edges;
  int64_t lag = 0;
};

Detected detect(const CwSignal& sig, double rate, int wpm, bool keep_first, size_t block = 480,
                std::optional<double> told_tone_hz = std::nullopt) {
  ToneDetector d(rate, told_tone_hz);
  d.keep_first_character(keep_first);
  d.set_dit_seconds(1.2 / wpm);
  Detected r;
  int64_t decided = 0;
  for (size_t i = 0; i < sig.samples.size(); i += block) {
    const size_t seen = r.edges.size();
    d.feed(&sig.samples[i], std::min(block, sig.samples.size() - i), r.edges);
    for (size_t k = seen; k < r.edges.size(); ++k) {
      // However late the audio was gone through, the line's promises hold.
      EXPECT_GE(r.edges[k].at_sample, decided) << "an edge where the line was already final";
      EXPECT_LE(d.samples_in() - r.edges[k].at_sample, d.latency_samples() + static_cast<int64_t>(block))
          << "an edge farther back than the reporting delay";
    }
    EXPECT_GE(d.decided_before(), decided);
    decided = d.decided_before();
  }
  r.lag = d.lag_samples();
  return r;
}

TEST(ToneDetectorFirstCharacter, IsCopiedInNearlyEveryTransmissionAfterSilence) {
  // Twenty transmissions at +10 dB after a second of noise, at 8 and 48 kHz
  // and 20 to 30 wpm; the target is 95% of them.
  int copied = 0, copied_without = 0, files = 0;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    CwSignalParams s;
    s.text = traffic_text(seed, 40);
    s.wpm = 20 + static_cast<int>(seed % 3) * 5;
    s.rate_hz = seed % 2 ? 8000 : 48000;
    s.snr_db = 10;
    s.seed = seed * 31;
    const CwSignal sig = make_cw_signal(s);
    const double dit = 1.2 / s.wpm * s.rate_hz;
    const std::string truth = normalise_copy(s.text);
    const std::string with = normalise_copy(decode(detect(sig, s.rate_hz, s.wpm, true).edges, dit));
    const std::string without = normalise_copy(decode(detect(sig, s.rate_hz, s.wpm, false).edges, dit));
    ++files;
    if (!with.empty() && with[0] == truth[0]) ++copied;
    if (!without.empty() && without[0] == truth[0]) ++copied_without;
    // The rest of the copy does not suffer for it.
    EXPECT_LE(character_error_rate(truth, with), 0.03) << truth << "\n" << with;
  }
  EXPECT_GE(copied, 19) << "of " << files;
  // Without the held audio the first character is lost (what the test stands on).
  EXPECT_LE(copied_without, 5) << "of " << files;
}

TEST(ToneDetectorFirstCharacter, WithAToldToneTheNoiseBeforeTheFirstCharacterOpensNoMark) {
  // Told the tone (as a second pass over a recording is), the detector has
  // no signal level until the keying starts: two seconds of noise at +10 dB
  // before a sender at 15 and 20 wpm must give no mark, and the first
  // character must still be copied.
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    CwSignalParams s;
    s.text = "QX7ABC DE QA1BC QTH OAKDALE K";
    s.wpm = seed % 2 ? 15 : 20;
    s.snr_db = 10;
    s.lead_s = 2.0;
    s.seed = seed;
    const CwSignal sig = make_cw_signal(s);
    const Detected r = detect(sig, s.rate_hz, s.wpm, true, 480, s.tone_hz);
    EXPECT_EQ(r.edges.size(), sig.edges.size()) << "marks in the noise, seed " << seed;
    EXPECT_EQ(normalise_copy(decode(r.edges, 1.2 / s.wpm * s.rate_hz)), s.text) << seed;
  }
}

TEST(ToneDetectorFirstCharacter, GoneThroughAgainTheHeldAudioStartsFromASoundNoiseLevel) {
  // The tone is found within the first seconds, so the held audio reaches
  // back to the very first sample. Gone through again, it must be met with
  // the noise level at the tone: learnt afresh from the filter filling from
  // empty, the level came out far too low on some files, marks opened on the
  // noise, the line stayed high, the level never recovered, and the first
  // words came out as fragments. Machine keying at 15 wpm at 0 dB, where the
  // copy is otherwise exact, the tone found and told (as a second pass over
  // a recording is); files failed so with either (seeds 10 and 13 found).
  for (const std::optional<double> told : {std::optional<double>(), std::optional<double>(700)}) {
    for (uint64_t seed = 1; seed <= 16; ++seed) {
      CwSignalParams s;
      s.text = traffic_text(seed + 60, 40);
      s.wpm = 15;
      s.snr_db = 0;
      s.seed = seed * 7919;
      const CwSignal sig = make_cw_signal(s);
      const std::string truth = normalise_copy(s.text);
      const std::string copy =
          normalise_copy(decode(detect(sig, s.rate_hz, s.wpm, true, 480, told).edges, 1.2 / s.wpm * s.rate_hz));
      const std::string which = "seed " + std::to_string(seed) + (told ? ", told the tone" : "");
      EXPECT_LE(character_error_rate(truth, copy), 0.03) << which << "\n" << truth << "\n" << copy;
    }
  }
}

TEST(ToneDetectorFirstCharacter, ARecordingThatStartsInTheKeyingIsCopiedFromItsFirstMark) {
  // The recording begins on the keying, with no noise before it: the held
  // audio is gone through again from its first sample, where the filter
  // fills with the first mark, and it holds too little gap for the noise
  // level to be measured over it. The level learnt while the audio was held
  // must then be the noise's, not the first marks' (a told tone's held audio
  // was learnt at the tone, every sample as gap), and the first mark may
  // open as the filter fills. Either lost the first words.
  for (const std::optional<double> told : {std::optional<double>(), std::optional<double>(700)}) {
    for (const int wpm : {20, 35}) {
      for (const double snr : {10.0, 0.0}) {
        CwSignalParams s;
        s.text = traffic_text(static_cast<uint64_t>(wpm) + 900, 40);
        s.wpm = wpm;
        s.snr_db = snr;
        s.lead_s = 0;
        s.seed = static_cast<uint64_t>(wpm) * 7919 + 500;
        const CwSignal sig = make_cw_signal(s);
        const std::string copy =
            normalise_copy(decode(detect(sig, s.rate_hz, wpm, true, 480, told).edges, 1.2 / wpm * s.rate_hz));
        EXPECT_EQ(copy, normalise_copy(s.text)) << wpm << " wpm at " << snr << " dB" << (told ? ", told the tone" : "");
      }
    }
  }
}

TEST(ToneDetectorFirstCharacter, ANeighbourKeyedJustBeforeTheStationIsNotCopied) {
  // A station 6 dB weaker and 200 Hz up starts keying 0.4 s before the
  // wanted one: the finder takes it first, and must give it up for the
  // wanted station before the held audio is gone through, so the copy is
  // the wanted text from its first letter, with no noise and at +10 dB.
  for (const double snr : {200.0, 10.0}) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      CwSignalParams s;
      s.text = traffic_text(seed + 20, 80);
      s.snr_db = snr;
      s.neighbour_offset_hz = 200;
      s.neighbour_db = -6;
      s.seed = seed;
      const CwSignal sig = make_cw_signal(s);
      const std::string copy =
          normalise_copy(decode(detect(sig, s.rate_hz, s.wpm, true).edges, 1.2 / s.wpm * s.rate_hz));
      EXPECT_EQ(copy, normalise_copy(s.text)) << snr << " dB, seed " << seed;
    }
  }
}

TEST(ToneDetectorFirstCharacter, TheLagIsTakenBackInTheNextLongSilence) {
  // Two transmissions five seconds apart: the first comes out late, the second
  // where it lies in the audio.
  CwSignalParams s;
  s.text = "QX1ABC DE QA2XYZ K";
  s.tail_s = 5.0;
  s.snr_db = 10;
  const CwSignal first = make_cw_signal(s);
  s.text = "QA2XYZ DE QX1ABC R TNX";
  s.lead_s = 0;
  s.seed = 2;
  const CwSignal second = make_cw_signal(s);
  CwSignal both = first;
  both.samples.insert(both.samples.end(), second.samples.begin(), second.samples.end());
  for (const KeyedEdge& e : second.edges) both.edges.push_back({e.at_s + first.length_s, e.level});

  const Detected r = detect(both, s.rate_hz, s.wpm, true);
  EXPECT_EQ(r.lag, 0);
  const double dit_s = 1.2 / s.wpm;
  const std::string copy = normalise_copy(decode(r.edges, dit_s * s.rate_hz));
  EXPECT_EQ(copy, "QX1ABC DE QA2XYZ K QA2XYZ DE QX1ABC R TNX");
  // The second transmission's edges where they were keyed.
  size_t matched = 0;
  for (const KeyedEdge& k : second.edges) {
    for (const ToneEdge& e : r.edges) {
      if (e.level == k.level &&
          std::abs(static_cast<double>(e.at_sample) / s.rate_hz - (k.at_s + first.length_s)) < 0.2 * dit_s) {
        ++matched;
        break;
      }
    }
  }
  EXPECT_EQ(matched, second.edges.size());
}

}  // namespace
