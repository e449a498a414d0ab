// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/rx_speed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/speed_control.h"
#include "app/status_line.h"
#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"
#include "platform/rx_line.h"
#include "platform/serial/rx_sources.h"
#include "tests/app/transceive_fixture.h"
#include "tests/support/table.h"

namespace {

// A quiet line that keeps every station dit it is told, and every share of
// it that a receiver following the sender allows its filter.
struct DitListener : RxSource {
  std::vector<int64_t>* dits;
  std::vector<double>* follows;
  explicit DitListener(std::vector<int64_t>* d, std::vector<double>* f = nullptr) : dits(d), follows(f) {}
  bool level_at(int64_t) override { return false; }
  void receiver_dit(int64_t dit_ns) override { dits->push_back(dit_ns); }
  void receiver_follows(double share) override {
    if (follows) follows->push_back(share);
  }
};

class RxSpeedTest : public MachineTest {
 protected:
  int64_t dit_ns(uint16_t unit, uint16_t passes) {
    return static_cast<int64_t>(unit * double(passes) / 4.5 * m().clock.pass_ns());
  }
};

TEST(RxStationDit, IsTheUnitOverFourAndAHalfInPasses) {
  // A dah of 144 receiver ticks of 1489 passes is 3 dits of 48 sender ticks
  // of 993 passes, give or take the rounding of 993 x 1.5.
  expect_table<std::tuple<uint16_t, uint16_t>, double>(
      {{{144, 1489}, 144 * 1489 / 4.5}, {{9, 0}, 9 * 65536 / 4.5}, {{0, 1489}, 0.0}, {{720, 1}, 160.0}},
      [](uint16_t unit, uint16_t passes) { return rx_station_dit_passes(unit, passes); });
}

TEST_F(RxSpeedTest, TheLineHearsEachChangeOnceInInterfaceTime) {
  MachineSettings s = test_settings();
  s.com[2] = ComSetting{ComSetting::Kind::none, {}};
  boot(s);
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  RxSpeedTold told;
  rx_speed_tell(told, 0x3FE, 300, 1489);
  rx_speed_tell(told, 0x3FE, 300, 1489);  // the same again: not told
  rx_speed_tell(told, 0x2EE, 300, 1489);  // another port on the same line
  rx_speed_tell(told, 0x2EE, 69, 1489);
  rx_speed_tell(told, 0x3EE, 144, 1489);  // COM3: wired to nothing
  rx_speed_tell(told, 0x300, 144, 1489);  // no serial port at all
  EXPECT_EQ(dits, (std::vector<int64_t>{dit_ns(300, 1489), dit_ns(300, 1489), dit_ns(69, 1489)}));
}

TEST_F(RxSpeedTest, ASourceThatReplacesTheLineHearsTheLastSpeed) {
  RxSpeedTold told;
  rx_speed_tell(told, 0x3FE, 231, 1489);
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  EXPECT_EQ(dits, std::vector<int64_t>{dit_ns(231, 1489)});
}

TEST_F(RxSpeedTest, TheTrackedSpeedIsToldOnlyOnceItMovesAndTheLineThatItFollows) {
  // Before the sender is known: the dit of the fastest sender it copies, the
  // filter held to it. Then the tracked dit, told again only once it moves by
  // more than a twentieth, and the filter free to shorten on hand keying. A
  // line that replaces this one hears both.
  std::vector<int64_t> dits;
  std::vector<double> follows;
  sim_set_rx_source(std::make_unique<DitListener>(&dits, &follows));
  const double pass_ns = m().clock.pass_ns();
  auto ns = [&](double ticks) { return static_cast<int64_t>(ticks * 1489 * pass_ns); };
  RxSpeedTold told;
  for (const double dit : {0.0, 0.0, 40.0, 41.0, 43.0, 45.0, 20.0}) rx_speed_tell_tracked(told, 0x3FE, dit, 1489);
  EXPECT_EQ(dits, (std::vector<int64_t>{ns(RX_TRACKED_SEEK_DIT_TICKS), ns(40), ns(43), ns(20)}));
  EXPECT_EQ(follows, (std::vector<double>{1.0, RX_TRACKED_DIT_SHARE}));
  std::vector<int64_t> later_dits;
  std::vector<double> later_follows;
  sim_set_rx_source(std::make_unique<DitListener>(&later_dits, &later_follows));
  EXPECT_EQ(later_dits, std::vector<int64_t>{ns(20)});
  EXPECT_EQ(later_follows, std::vector<double>{RX_TRACKED_DIT_SHARE});
}

TEST(RxTrackedFoundNoise, IsASenderFoundWhileSeekingWithADitTheFilterCannotShow) {
  // Seeking with a filter of 16 ticks, a dit under 0.9 of it is chatter;
  // once the sender is followed, nothing is (its dit was found plausible).
  auto found_noise = [](double follow_share, double dit, double seek) {
    RxSpeedTold told;
    told.rx_port = 0x3FE;
    told.follow_share = follow_share;
    return rx_tracked_found_noise(told, dit, seek);
  };
  expect_table<std::tuple<double, double, double>, bool>(
      {
          {{1.0, 11.0, 16}, true},
          {{1.0, 14.3, 16}, true},
          {{1.0, 14.5, 16}, false},
          {{1.0, 32.0, 16}, false},
          {{1.0, 0.0, 16}, false},  // nothing found yet
          {{1.0, 20.0, 27}, true},  // seeking a slower sender
          {{RX_TRACKED_DIT_SHARE, 11.0, 16}, false},
      },
      found_noise);
  EXPECT_FALSE(rx_tracked_found_noise(RxSpeedTold{}, 11.0));  // nothing told: no detector seeking
}

TEST(RxTrackedDitShare, ResolvesAPoorFistsShortestGaps) {
  // A poor fist's gap inside a letter runs down to half a dit: the filter
  // the tracking receiver's line runs on hand keying parts the marks either
  // side of it, at a strong signal and near the noise. Counted: keyed marks
  // that the detector ran into the one before them.
  CwSignalParams s;
  for (const CwKeyingCondition& c : cw_keying_conditions())
    if (std::string(c.name) == "poor fist") s = c.params;
  for (const double snr : {10.0, 0.0}) {
    size_t marks = 0, merged = 0;
    for (int t = 0; t < 3; ++t) {
      s.text = traffic_text(10 + static_cast<uint64_t>(t), 250);
      s.snr_db = snr;
      s.seed = 31 + static_cast<uint64_t>(t);
      const CwSignal sig = make_cw_signal(s);
      ToneDetector d(s.rate_hz, s.tone_hz);
      d.follow_sender(RX_TRACKED_DIT_SHARE);
      d.set_dit_seconds(1.2 / s.wpm);
      std::vector<ToneEdge> edges;
      d.feed(sig.samples.data(), sig.samples.size(), edges);
      // Each keyed mark by its middle, against the marks found.
      std::vector<double> middles;
      for (size_t i = 0; i + 1 < sig.edges.size(); i += 2)
        middles.push_back((sig.edges[i].at_s + sig.edges[i + 1].at_s) / 2);
      marks += middles.size();
      for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (!edges[i].level || edges[i + 1].level) continue;
        const double from = static_cast<double>(edges[i].at_sample) / s.rate_hz;
        const double to = static_cast<double>(edges[i + 1].at_sample) / s.rate_hz;
        const auto in = std::count_if(middles.begin(), middles.end(), [&](double m) { return m >= from && m <= to; });
        if (in > 1) merged += static_cast<size_t>(in - 1);
      }
    }
    EXPECT_GT(marks, 2000u);
    EXPECT_LE(merged, 3u) << "of " << marks << " marks at " << snr << " dB";
  }
}

TEST(RxTrackedWpm, IsTwelveHundredMillisecondsOverTheDit) {
  // 48 ticks of 1489 passes at 993 passes a millisecond: 72 ms, 16.7 wpm.
  expect_table<std::tuple<double, uint16_t, uint16_t>, int>(
      {{{48, 1489, 993}, 17}, {{32, 1489, 993}, 25}, {{12, 1489, 993}, 67}, {{0, 1489, 993}, 0}, {{48, 993, 993}, 25}},
      [](double dit, uint16_t passes, uint16_t per_ms) { return rx_tracked_wpm(dit, passes, per_ms); });
}

class RxSpeedTransceive : public TransceiveTest {};

TEST_F(RxSpeedTransceive, TheReceiveLoopTellsTheLineItsSpeedWhenItChanges) {
  choose_com1();
  std::vector<int64_t> dits;
  sim_set_rx_source(std::make_unique<DitListener>(&dits));
  keys.type("+", 500 * kMs);
  keys.type("}", 1000 * kMs);
  ASSERT_EQ(run_mode(), End::program_exit);
  const double pass_ns = m().clock.pass_ns();
  auto dit = [&](int wpm) {
    const auto unit = static_cast<uint16_t>(3 * speed_dit_ticks(static_cast<int16_t>(wpm)));
    return static_cast<int64_t>(rx_station_dit_passes(unit, 1489) * pass_ns);
  };
  EXPECT_EQ(dits, (std::vector<int64_t>{dit(25), dit(26)}));
}

}  // namespace

namespace {

class TrackingTransceive : public TransceiveTest {
 protected:
  static std::string receive_window_text() {
    std::string text;
    for (uint16_t r = 4; r <= 12; ++r) text += cells(r, 1, 78);
    return text;
  }
  // The generator's keying condition of that name (a failure if there is none).
  static CwSignalParams keying_condition(const std::string& name) {
    for (const CwKeyingCondition& c : cw_keying_conditions())
      if (c.name == name) return c.params;
    ADD_FAILURE() << "no keying condition " << name;
    return {};
  }
  // Boots the tracking receiver with COM1 chosen to receive, ready for a source.
  void start_tracking() {
    MachineSettings s = test_settings();
    s.receiver = ReceiverSetting::tracking;
    boot(s);
    video_init();
    choose_com1();
  }
  // Receives until end_ns, when a key ends the mode; true when that is how it ended.
  bool receive_until(int64_t end_ns) {
    keys.keys.clear();
    keys.type("Z", end_ns);
    return run_mode() == End::out_of_keys;
  }
};

TEST_F(TrackingTransceive, CopiesASenderFasterThanTheSetSpeedAndShowsItsSpeed) {
  // The set speed stays 25; the sender keys at 38, which the fixed receiver
  // cannot copy. Words are one blank apart, and the idle line after them
  // prints nothing.
  for (const int wpm : {38, 14}) {
    MachineSettings s = test_settings();
    s.receiver = ReceiverSetting::tracking;
    s.rx.kind = RxSetting::Kind::text;
    s.rx.wpm = wpm;
    s.rx.text = "CQ CQ DE QA1BC QA1BC K";
    boot(s);
    video_init();
    choose_com1();
    keys.keys.clear();
    // The key ends receiving after the text (and ten quiet seconds).
    keys.type("Z", (wpm == 14 ? 25'000 : 15'000) * kMs);
    ASSERT_EQ(run_mode(), End::out_of_keys);
    const std::string copy = receive_window_text();
    EXPECT_EQ(copy.substr(0, 23), "CQ CQ DE QA1BC QA1BC K ") << wpm;
    EXPECT_EQ(copy.find_first_not_of(' ', 23), std::string::npos) << copy;
    // The status row: the tracked speed in the blanks after the set one, the
    // texts the line must show untouched.
    const std::string status = cells(1, 1, 78);
    EXPECT_EQ(status.substr(0, 11), " Speed = 25");
    EXPECT_EQ(status.substr(STATUS_RX_SPEED_COL - 1, 10), "RX " + std::to_string(wpm) + " wpm ") << status;
    EXPECT_EQ(status.substr(33, 10), "Wavequiver");
    EXPECT_EQ(status.substr(65, 12), "Version 1.05");
  }
}

constexpr int64_t kTickNs = 1'500'000;  // a receiver tick, about

// The keyed line of a text, and for each character the time its last mark
// ends, in nanoseconds from the first sample, and its dit as keyed (its
// marks' mean, a dah counting as three dits).
struct KeyedText {
  std::vector<LineEdge> edges;
  std::vector<int64_t> char_end_ns;
  std::vector<double> char_dit_s;
  std::string chars;  // the text without its blanks
};

KeyedText keyed_text(const CwSignalParams& p, int64_t lead_ns) {
  KeyedText k;
  const auto marks = cw_keying(p);
  size_t next = 0;
  for (const char c : p.text) {
    if (c == ' ') continue;
    const std::string code = keyed_code_of(c);
    double dits = 0;
    for (const char e : code) {
      dits += (marks[next].second - marks[next].first) / (e == '-' ? 3 : 1);
      ++next;
    }
    k.char_dit_s.push_back(dits / static_cast<double>(code.size()));
    k.char_end_ns.push_back(lead_ns + static_cast<int64_t>(std::llround(marks[next - 1].second * 1e9)));
    k.chars += c;
  }
  for (const auto& [on, off] : marks) {
    k.edges.push_back({lead_ns + static_cast<int64_t>(std::llround(on * 1e9)), true});
    k.edges.push_back({lead_ns + static_cast<int64_t>(std::llround(off * 1e9)), false});
  }
  return k;
}

// The keyed line, which at every sample the receiver takes also reads the
// receive window back: the time each character of the copy first shows.
struct WatchedLine final : RxSource {
  std::unique_ptr<RxSource> line;
  std::string (*window)();
  std::vector<int64_t> shown_ns;  // per character shown, blanks left out
  WatchedLine(std::vector<LineEdge> edges, std::string (*w)()) : line(make_edges_source(std::move(edges))), window(w) {}
  bool level_at(int64_t t) override {
    const std::string text = window();
    const auto shown = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    while (shown_ns.size() < shown) shown_ns.push_back(t);
    return line->level_at(t);
  }
  std::optional<int64_t> next_edge_after(int64_t t) override { return line->next_edge_after(t); }
};

TEST_F(TrackingTransceive, ACharacterShowsWithinOneWordSpaceOfItsEnd) {
  // Live, on the simulated line in virtual time: every character, the first
  // ones too (the speed is learnt within the first letter), is in the receive
  // window within one of the sender's word spaces of its last mark's end, and
  // the whole copy is right.
  // The sender's longest word space: seven dits, a hand's up to nine of its
  // slowest, Farnsworth's seven units of its spacing. A sender changing speed
  // (0 here): seven dits of the speed it keyed each character at, or of the
  // slower one it keyed either of the two before at (a new speed is learnt
  // within two characters).
  const auto farnsworth_word_s = [](double c, double s) { return 7 * (60 * c - 37.2 * s) / (s * c) / 19; };
  const struct {
    const char* condition;
    double word_space_s;
  } rows[] = {{"machine 15 wpm", 7 * 1.2 / 15},
              {"machine 45 wpm", 7 * 1.2 / 45},
              {"good fist", 9 * 1.1 * 1.2 / 20},
              {"farnsworth 18/12", farnsworth_word_s(18, 12)},
              {"farnsworth 20/8", farnsworth_word_s(20, 8)},
              {"semi-automatic key", 7 * 1.2 / 25},
              {"step 18 to 28", 0},
              {"step 28 to 18", 0},
              {"ramp 18 to 28", 0},
              {"jitter 10%", 7 * 1.1 * 1.2 / 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.condition);
    CwSignalParams p = keying_condition(row.condition);
    p.text = "CQ CQ DE QA1BC QA1BC QTH OAKDALE NAME TOM K";
    p.seed = 7;
    const KeyedText keyed = keyed_text(p, 500 * kMs);
    start_tracking();
    auto watched = std::make_unique<WatchedLine>(keyed.edges, &TrackingTransceive::receive_window_text);
    WatchedLine* w = watched.get();
    sim_set_rx_source(std::move(watched));
    ASSERT_TRUE(receive_until(keyed.char_end_ns.back() + 5'000 * kMs));
    std::string copy = receive_window_text();
    copy.erase(copy.find_last_not_of(' ') + 1);
    EXPECT_EQ(copy, p.text);
    EXPECT_EQ(w->shown_ns.size(), keyed.chars.size());
    if (w->shown_ns.size() != keyed.chars.size()) continue;
    // One word space, as the receiver knows it (within a few per cent while
    // the first words teach it), and the two samples in which the line is read.
    for (size_t i = 0; i < keyed.chars.size(); ++i) {
      double word_space_s = row.word_space_s;
      for (size_t j = i >= 2 ? i - 2 : 0; j <= i && row.word_space_s == 0; ++j)
        word_space_s = std::max(word_space_s, 7 * keyed.char_dit_s[j]);
      const auto word_space_ns = static_cast<int64_t>(1.05 * word_space_s * 1e9) + 2 * kTickNs;
      EXPECT_LE(w->shown_ns[i] - keyed.char_end_ns[i], word_space_ns)
          << "character " << i << " (" << keyed.chars[i] << ") shown " << (w->shown_ns[i] - keyed.char_end_ns[i]) / kMs
          << " ms after its end";
    }
  }
}

TEST_F(TrackingTransceive, LiveASenderChangingSpeedIsFollowedWithinAFewCharacters) {
  // Live, on the simulated line in virtual time: a sender that steps from one
  // speed to another halfway through a long text, or ramps between them, is
  // copied within two per cent of the text on each of three texts: the
  // change costs a character or two, as it does the receiver's core alone.
  struct Copy {
    double cer = 0;
    std::string text, copy;
  };
  const auto live_copy = [this](const char* condition) {
    CwSignalParams p = keying_condition(condition);
    Copy worst;
    for (uint64_t i = 0; i < 3; ++i) {
      p.seed = 1000 + 7919 * i;
      p.text = traffic_text(i + 1, 250);
      const KeyedText keyed = keyed_text(p, 500 * kMs);
      start_tracking();
      sim_set_rx_source(make_edges_source(keyed.edges));
      if (!receive_until(keyed.char_end_ns.back() + 5'000 * kMs)) return Copy{1, p.text, "(the mode ended)"};
      const std::string copy = receive_window_text();
      const double cer = character_error_rate(p.text, copy);
      if (cer >= worst.cer) worst = {cer, normalise_copy(p.text), normalise_copy(copy)};
    }
    return worst;
  };
  for (const char* condition : {"step 18 to 28", "step 28 to 18", "ramp 18 to 28"}) {
    const Copy worst = live_copy(condition);
    EXPECT_LE(worst.cer, 0.02) << condition << "\n  " << worst.text << "\n  " << worst.copy;
  }
}

TEST_F(TrackingTransceive, ASteadyCarrierPrintsNothingAndTheSenderAfterItIsCopied) {
  // The receive line held marked for a minute, as an unwired port that reads
  // all ones gives: nothing is printed. When it drops and a sender starts,
  // the copy begins with the sender's first letter.
  CwSignalParams p = keying_condition("machine 25 wpm");
  p.text = "CQ CQ DE QA1BC QA1BC K";
  const int64_t carrier_ns = 60'000 * kMs;
  KeyedText keyed = keyed_text(p, carrier_ns + 2'000 * kMs);
  for (const bool sender_after : {false, true}) {
    SCOPED_TRACE(sender_after ? "a sender after it" : "the carrier alone");
    start_tracking();
    std::vector<LineEdge> edges = {{0, true}};
    if (sender_after) {
      edges.push_back({carrier_ns, false});
      edges.insert(edges.end(), keyed.edges.begin(), keyed.edges.end());
    }
    sim_set_rx_source(make_edges_source(edges));
    ASSERT_TRUE(receive_until(sender_after ? keyed.char_end_ns.back() + 5'000 * kMs : carrier_ns));
    std::string copy = receive_window_text();
    copy.erase(copy.find_last_not_of(' ') + 1);
    EXPECT_EQ(copy, sender_after ? p.text : "");
  }
}

TEST_F(TrackingTransceive, LiveFromARecordingTheFirstLetterAfterTheSilenceIsShown) {
  // A recording played live into the receive line (virtual time): two
  // seconds of noise at +10 dB, then a sender at the set speed. Either
  // receiver shows the transmission from its first letter, and nothing from
  // the noise before it, with the tone found or told.
  const std::string wav = ::testing::TempDir() + "wq_live_first_letter.wav";
  for (const ReceiverSetting receiver : {ReceiverSetting::tracking, ReceiverSetting::fixed}) {
    for (const int tone_hz : {0, 700}) {
      for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string(receiver == ReceiverSetting::tracking ? "tracking" : "fixed") + ", tone " +
                     std::to_string(tone_hz) + ", seed " + std::to_string(seed));
        CwSignalParams p;
        p.text = "QX7ABC DE QA1BC QTH OAKDALE K";
        p.snr_db = 10;
        p.lead_s = 2.0;
        p.seed = seed;
        const CwSignal sig = make_cw_signal(p);
        ASSERT_TRUE(write_wav16(wav, sig.samples, static_cast<int>(p.rate_hz)));
        MachineSettings s = test_settings();
        s.receiver = receiver;
        s.rx.kind = RxSetting::Kind::wav;
        s.rx.path = wav;
        s.rx.tone_hz = tone_hz;
        boot(s);
        video_init();
        choose_com1();
        keys.keys.clear();
        keys.type("Z", static_cast<int64_t>((sig.length_s + 3) * 1e9));
        ASSERT_EQ(run_mode(), End::out_of_keys);
        EXPECT_EQ(normalise_copy(receive_window_text()), p.text);
      }
    }
  }
  std::remove(wav.c_str());
}

TEST_F(TrackingTransceive, TheDefaultIsTheFixedReceiver) {
  // A sender at the set speed through the default: the fixed receiver's
  // blank per idle call fills the window after the text, and no speed shows.
  MachineSettings s = test_settings();
  s.rx.kind = RxSetting::Kind::text;
  s.rx.wpm = 25;
  s.rx.text = "QA1BC";
  boot(s);
  video_init();
  choose_com1();
  keys.keys.clear();
  keys.type("Z", 200'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(receive_window_text().find("QA1BC"), std::string::npos) << "scrolled away by the blanks";
  EXPECT_EQ(cells(1, STATUS_RX_SPEED_COL, STATUS_RX_SPEED_COL + 9), std::string(10, ' '));
}

}  // namespace
