// SPDX-License-Identifier: GPL-3.0-or-later
// --decode without a speed on weak recordings, through the real binary: the
// sender is found even where the filter of the fastest sender lets in so much
// noise that the tracking receiver would take the noise for one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/signal/cw_signal.h"
#include "tests/e2e/piped_run.h"

namespace {

TEST(DecodeWeakE2E, ASenderNearTheNoiseIsFoundAndCopied) {
  // Six texts of machine keying at 25 wpm, 8 dB under the noise in 2500 Hz
  // (past the fixed receiver's 5% point, told the speed): each is copied
  // far more than it is lost, and all of them with under 15% of their
  // characters wrong. Seeking with the fastest sender's filter alone, half
  // of them come out as noise's chatter.
  char name[] = "/tmp/wq_decode_weak_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(name);
  double errors = 0, length = 0;
  for (uint64_t seed = 300; seed < 306; ++seed) {
    CwSignalParams p;
    p.text = traffic_text(seed + 1, 120);
    p.snr_db = -8;
    p.seed = 5000 + seed * 104729 + 920;
    const std::string wav = (dir / ("weak" + std::to_string(seed) + ".wav")).string();
    ASSERT_TRUE(write_wav16(wav, make_cw_signal(p).samples, static_cast<int>(p.rate_hz)));
    const PipedResult r = run_binary_piped({"--decode", wav});
    EXPECT_EQ(r.status, 0) << r.err;
    const double cer = character_error_rate(p.text, r.out);
    EXPECT_LT(cer, 0.3) << seed << ": " << r.out;
    const auto n = static_cast<double>(normalise_copy(p.text).size());
    errors += cer * n;
    length += n;
  }
  EXPECT_LT(errors / length, 0.15);
  std::filesystem::remove_all(dir);
}

TEST(DecodeWeakE2E, ASenderUnderWhichTheLineFellQuietIsSoughtAgain) {
  // Machine keying at 25 wpm, 7 dB under the noise. On each of these files
  // the fastest sender's filter finds a sender at about half the real dit in
  // the noise-torn first marks and holds it to the end, while the line,
  // matched to it, stays quiet: its marks make 1 to 7% of the time heard.
  // Taken as found, the final pass copies nothing ("EE EE", "") and the
  // slower seeking filters, which find the real sender, are never tried.
  struct File {
    uint64_t text_seed, noise_seed;
  };
  char name[] = "/tmp/wq_decode_quiet_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(name);
  for (const File f : {File{141, 1397}, File{442, 5310}}) {
    CwSignalParams p;
    p.text = traffic_text(f.text_seed, 250);
    p.snr_db = -7;
    p.seed = f.noise_seed;
    const std::string wav = (dir / ("quiet" + std::to_string(f.noise_seed) + ".wav")).string();
    ASSERT_TRUE(write_wav16(wav, make_cw_signal(p).samples, static_cast<int>(p.rate_hz)));
    const PipedResult r = run_binary_piped({"--decode", wav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(character_error_rate(p.text, r.out), 0.1) << f.noise_seed << ": " << r.out;
  }
  std::filesystem::remove_all(dir);
}

TEST(DecodeWeakE2E, APassThatHeardTheSenderKeyingIsTakenOverOneFoundSoonerThatFellQuiet) {
  // 9 dB under the noise, past the 5% point: the fastest sender's filter
  // finds a sender at 2.3 s under which the line then falls quiet (23
  // marks), the next filter finds the real one at 3.8 s and hears it keying
  // (532 marks). Taking the one found sooner copies "ETE" (99% CER); the
  // one heard keying copies most call signs and words, if with errors (63%).
  char name[] = "/tmp/wq_decode_quiet_XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(name);
  CwSignalParams p;
  p.text = traffic_text(648, 250);
  p.snr_db = -9;
  p.seed = 7990;
  const std::string wav = (dir / "quiet.wav").string();
  ASSERT_TRUE(write_wav16(wav, make_cw_signal(p).samples, static_cast<int>(p.rate_hz)));
  const PipedResult r = run_binary_piped({"--decode", wav});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(character_error_rate(p.text, r.out), 0.8) << r.out;
  std::filesystem::remove_all(dir);
}

}  // namespace
