// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/pc.h"
#include "platform/rx_line.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/rx_demo.h"
#include "platform/serial/rx_from_settings.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/sim_interface.h"
#include "platform/sim_hooks.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/table.h"
#include "tests/support/test_machine.h"

namespace {

// Nanoseconds in a millisecond; edge times and the machine's clock count in nanoseconds.
constexpr int64_t kMs = 1'000'000;

// Edges in whole dits of 60 ms (20 wpm): [up, down) pairs.
std::vector<LineEdge> marks_in_dits(std::initializer_list<std::pair<int, int>> marks) {
  // The pair {2, 5} becomes a rise at 120 ms and a fall at 300 ms, a dah of three dits.
  std::vector<LineEdge> e;
  for (auto [up, down] : marks) {
    e.push_back({up * 60 * kMs, true});
    e.push_back({down * 60 * kMs, false});
  }
  return e;
}

// Reads edges back as text, with the dit length known: marks up to two dits
// are dits, gaps of five dits or more are word spaces.
std::string decode(const std::vector<LineEdge>& edges, int64_t dit_ns) {
  // The code table turned round by asking for every character from 32 to 127. Since emplace keeps
  // the first entry, 'A' (65) wins over 'a' (97) and the decoded text is in upper case.
  std::map<std::string, char> by_code;
  for (int c = 32; c < 128; ++c) {
    if (const char* code = morse_code_of(static_cast<char>(c))) by_code.emplace(code, static_cast<char>(c));
  }
  std::string text, code;
  // Edges are taken in pairs, a rise and then its fall, so the list must start with a rise. A last
  // rise without its fall is left out.
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    code += edges[i + 1].at_ns - edges[i].at_ns <= 2 * dit_ns ? '.' : '-';
    // The last mark has no gap after it and is given a word space of seven dits. That flushes the
    // final character and also leaves a trailing space, which callers must expect.
    const int64_t gap = i + 2 < edges.size() ? edges[i + 2].at_ns - edges[i + 1].at_ns : 7 * dit_ns;
    // Gaps are one dit inside a letter, three between letters and seven between words, so the
    // limits of two and five lie midway between them.
    if (gap >= 2 * dit_ns) {
      // '#' has no Morse code itself, so in the result it can only mean a code that was not
      // recognised.
      text += by_code.count(code) ? by_code[code] : '#';
      code.clear();
      if (gap >= 5 * dit_ns) text += ' ';
    }
  }
  return text;
}

// A word shaped like Q, letter, digit, two or three letters: a call sign
// that cannot be a real one.
bool has_q_call(const std::string& text) {
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The length is tested first, which keeps the indexes in range; w[5] is looked at only in a
    // word of six. QX3WQ passes with five.
    if ((w.size() == 5 || w.size() == 6) && w[0] == 'Q' && upper(w[1]) && w[2] >= '0' && w[2] <= '9' && upper(w[3]) &&
        upper(w[4]) && (w.size() == 5 || upper(w[5]))) {
      return true;
    }
  }
  return false;
}

TEST(RxText, ParisIsFiftyDitsWithStandardSpacing) {
  int64_t end_ns = 0;
  const auto edges = morse_text_edges("PARIS ", 20, 0, &end_ns);
  const auto expected = marks_in_dits({{0, 1},
                                       {2, 5},
                                       {6, 9},
                                       {10, 11},  // P .--.
                                       {14, 15},
                                       {16, 19},  // A .-
                                       {22, 23},
                                       {24, 27},
                                       {28, 29},  // R .-.
                                       {32, 33},
                                       {34, 35},  // I ..
                                       {38, 39},
                                       {40, 41},
                                       {42, 43}});  // S ...
  EXPECT_EQ(edges, expected);
  // The marks end at dit 43 and the trailing space brings the gap to seven dits: 43 + 7 = 50, or 3
  // s at 20 wpm.
  EXPECT_EQ(end_ns, 50 * 60 * kMs);
}

TEST(RxText, StartOffsetShiftsEveryEdge) {
  int64_t end_ns = 0;
  const auto edges = morse_text_edges("T", 20, 5 * kMs, &end_ns);
  // A dah is three dits, 180 ms, so the fall moves from 180 to 185 ms with the offset.
  const std::vector<LineEdge> expected = {{5 * kMs, true}, {185 * kMs, false}};
  EXPECT_EQ(edges, expected);
  EXPECT_EQ(end_ns, 5 * kMs + 360 * kMs);  // dah and the three-dit gap
}

TEST(RxText, EdgesDoNotDriftWhenTheDitIsNotWhole) {
  // 7 wpm: a dit is 171.428571... ms; edge n sits at the rounded exact time.
  const auto edges = morse_text_edges(std::string(100, 'E'), 7);
  ASSERT_EQ(edges.size(), 200u);
  // Each E takes four dits, one of mark and three of gap, so the hundredth starts at dit 396.
  // Adding up dits rounded to 171,428,571 ns would give 67,885,714,116, which is 170 ns early.
  EXPECT_EQ(edges[198].at_ns, 67'885'714'286);  // 396 dits, not 396 whole-ns dits
  EXPECT_EQ(edges[199].at_ns, 68'057'142'857);  // 397 dits
}

TEST(RxText, UncodedCharactersAreSkippedAndLowerCaseIsUpper) {
  const auto ab = morse_text_edges("AB", 20);
  // An uncoded character adds no gap, so each of these must give exactly the edges of AB. Some
  // literals are split because B is a hex digit and would otherwise be read as part of the escape
  // before it.
  for (const char* text : {"ab", "A#B",
                           "A\x80"
                           "B",
                           "A\x01~B",
                           "A\xC3\xA9"
                           "B",
                           "&A_B%"}) {
    EXPECT_EQ(morse_text_edges(text, 20), ab) << text;
  }
  EXPECT_TRUE(morse_text_edges("#$%^&*<>[]{}|\\`~", 20).empty());
}

TEST(RxText, LineEndsAndTabsAreWordSpaces) {
  const auto spaced = morse_text_edges("E E", 20);
  // A carriage return and line feed together count as one word space, not two, unlike the doubled
  // space further down.
  for (const char* text : {"E\tE", "E\nE", "E\r\nE", "E\rE"}) {
    EXPECT_EQ(morse_text_edges(text, 20), spaced) << text;
  }
  EXPECT_EQ(spaced[2].at_ns - spaced[1].at_ns, 7 * 60 * kMs);
  // Each further space adds four dits.
  const auto two = morse_text_edges("E  E", 20);
  EXPECT_EQ(two[2].at_ns - two[1].at_ns, 11 * 60 * kMs);
}

TEST(RxText, PunctuationCodes) {
  const std::map<char, std::string> expected = {{'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."},  {'/', "-..-."},
                                                {'=', "-...-"},  {'-', "-....-"}, {'(', "-.--."},   {')', "-.--.-"},
                                                {':', "---..."}, {';', "-.-.-."}, {'\'', ".----."}, {'"', ".-..-."},
                                                {'+', ".-.-."},  {'@', ".--.-."}, {'!', "-.-.--"},  {'0', "-----"},
                                                {'9', "----."},  {'q', "--.-"},   {'Z', "--.."}};
  for (const auto& [c, code] : expected) {
    // An ASSERT, since comparing a null pointer with a std::string below is undefined.
    ASSERT_NE(morse_code_of(c), nullptr) << c;
    EXPECT_EQ(morse_code_of(c), code) << c;
  }
  // A space has no code either; the keying turns it into a gap instead.
  for (char c : {'#', '&', '_', '$', ' ', '\0'}) EXPECT_EQ(morse_code_of(c), nullptr) << int{c};
}

TEST(RxEdges, LevelHoldsBetweenEdgesAndQueriesMayGoBack) {
  auto src = make_edges_source({{20, false}, {10, true}, {30, true}, {30, false}, {40, true}});
  // Sorted; the repeated low at 20 is a change, the pair at 30 cancels out.
  EXPECT_FALSE(src->level_at(0));
  EXPECT_TRUE(src->level_at(10));
  EXPECT_FALSE(src->level_at(25));
  EXPECT_FALSE(src->level_at(35));
  EXPECT_TRUE(src->level_at(1000));
  EXPECT_TRUE(src->level_at(15));  // back in time
  // The search is strictly after the time given, so starting from -1 would also find an edge at 0.
  EXPECT_EQ(src->next_edge_after(-1), 10);
  EXPECT_EQ(src->next_edge_after(10), 20);
  // The rise and fall at 30 leave the level as it was, so no edge is reported there.
  EXPECT_EQ(src->next_edge_after(20), 40);
  EXPECT_EQ(src->next_edge_after(40), std::nullopt);
}

class RxThroughPort : public MachineTest {};

TEST_F(RxThroughPort, TextSourceStartsAtTheFirstSample) {
  MachineSettings s = test_settings();
  s.rx = RxSetting{RxSetting::Kind::text, 20, "E", {}};
  boot(s);
  m().clock.advance_ns(5000 * kMs);          // nobody looks at the line for 5 s
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0x80);  // the E starts now
  // The source's time zero is the clock at the first read of the port, not at boot.
  EXPECT_EQ(sim_rx_start_ns(), 5000 * kMs);
  m().clock.advance_ns(59 * kMs);
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0x80);
  m().clock.advance_ns(1 * kMs);
  // At exactly 60 ms the line is already low: the level at an edge's own time is the new one.
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);
  m().clock.advance_ns(100'000 * kMs);
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);  // then the line stays low
}

TEST_F(RxThroughPort, ReplacedSourceStartsAtTheNextSample) {
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);
  m().clock.advance_ns(10 * kMs);
  sim_set_rx_source(make_edges_source({{2 * kMs, true}}));
  // Replacing the source clears the start time, and it stays unset until the port is read again.
  EXPECT_EQ(sim_rx_start_ns(), std::nullopt);
  m().clock.advance_ns(10 * kMs);
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);
  // The new source starts at this read, at 20 ms, so its edge at 2 ms falls at 22 ms on the clock.
  EXPECT_EQ(sim_rx_start_ns(), 20 * kMs);
  m().clock.advance_ns(2 * kMs);
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0x80);
}

// Nobody looks at the line for 5 s, then a read inside the first E's mark
// and one inside the second's: the carrier has changed between them (two
// edges unsampled), told by the delta bit, though the level reads the same.
TEST_F(RxThroughPort, ACarrierChangeBetweenTwoReadsIsToldWhenTheLineStartsLate) {
  MachineSettings s = test_settings();
  s.rx = RxSetting{RxSetting::Kind::text, 20, "EE", {}};  // marks [0, 60) and [240, 300) ms
  boot(s);
  m().clock.advance_ns(5000 * kMs);
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0x80);
  m().clock.advance_ns(30 * kMs);
  EXPECT_EQ(port_read(0x3FE) & (0x80 | MSR_DDCD), 0x80) << "no change since the first read";
  m().clock.advance_ns(230 * kMs);
  EXPECT_EQ(port_read(0x3FE) & (0x80 | MSR_DDCD), 0x80 | MSR_DDCD) << "down and up again in between";
}

// A line as one made from audio tells it, in its own time: marked from 10 to
// 70 ms and from 130 to 190 ms, the first mark weak and the second strong,
// the gap before the second mark risen well over the noise.
class ToldLine : public EdgesSource {
 public:
  ToldLine() : EdgesSource({{10 * kMs, true}, {70 * kMs, false}, {130 * kMs, true}, {190 * kMs, false}}) {}
  std::optional<double> mark_strength(int64_t t) const override {
    if (t >= 190 * kMs) return 1.0;
    if (t >= 70 * kMs) return 0.3;
    return std::nullopt;
  }
  std::optional<double> gap_peak(int64_t t) const override {
    if (t >= 130 * kMs) return 2.5;
    if (t >= 10 * kMs) return 0.5;
    return std::nullopt;
  }
};

// What the line tells of its edges is read in the line's own time, as its
// levels are: counted from its first sample, not from the interface's start.
TEST_F(RxThroughPort, WhatALineTellsOfItsEdgesIsReadInItsOwnTime) {
  sim_set_rx_source(std::make_unique<ToldLine>());
  m().clock.advance_ns(5000 * kMs);  // nobody looks at the line for 5 s
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);
  EXPECT_EQ(rx_line_mark_strength(0x3FE), std::nullopt);
  // Milliseconds after that first sample: the level read, the latest mark's
  // strength and the latest gap's peak.
  expect_table<int64_t, std::tuple<bool, std::optional<double>, std::optional<double>>>(
      {
          {40, {true, std::nullopt, 0.5}},  // the first mark
          {100, {false, 0.3, 0.5}},         // the gap after it: the weak mark's fall
          {150, {true, 0.3, 2.5}},          // the second mark: the gap's rise
          {250, {false, 1.0, 2.5}},         // after it
      },
      [&](int64_t ms) {
        m().clock.advance_ns(5000 * kMs + ms * kMs - m().clock.now_ns());
        return std::tuple((port_read(0x3FE) & 0x80) != 0, rx_line_mark_strength(0x3FE), rx_line_gap_peak(0x3FE));
      });
}

// A receiver reading a port that is not wired to the simulated interface
// (here none at all on COM1) hears nothing of what the simulated line tells
// of its edges; one reading COM2, wired to it, does.
TEST_F(RxThroughPort, OnlyAReceiverOfTheSimulatedLineHearsWhatItTells) {
  MachineSettings s = test_settings();
  s.com[0] = ComSetting{ComSetting::Kind::none, {}};
  boot(s);
  sim_set_rx_source(std::make_unique<ToldLine>());
  EXPECT_EQ(port_read(0x2FE) & 0x80, 0);  // COM2: the line starts
  m().clock.advance_ns(150 * kMs);
  EXPECT_EQ(port_read(0x2FE) & 0x80, 0x80);
  EXPECT_EQ(rx_line_mark_strength(0x2FE), 0.3);
  EXPECT_EQ(rx_line_gap_peak(0x2FE), 2.5);
  EXPECT_EQ(rx_line_mark_strength(0x3FE), std::nullopt);
  EXPECT_EQ(rx_line_gap_peak(0x3FE), std::nullopt);
}

// A line that ends, as a recording does, 100 ms of its own time after its
// first sample.
class EndingLine : public EdgesSource {
 public:
  EndingLine() : EdgesSource({{10 * kMs, true}, {70 * kMs, false}}) {}
  std::optional<int64_t> length_ns() const override { return 100 * kMs; }
};

// A line that ends has played out its length counted from its first sample,
// however late that came.
TEST_F(RxThroughPort, ALineThatEndsHasPlayedOutItsLengthAfterItsFirstSample) {
  sim_set_rx_source(std::make_unique<EndingLine>());
  m().clock.advance_ns(5000 * kMs);  // nobody looks at the line for 5 s
  EXPECT_FALSE(rx_line_played_out()) << "not started";
  EXPECT_EQ(port_read(0x3FE) & 0x80, 0);
  // Milliseconds after that first sample: whether it has played out.
  expect_table<int64_t, bool>({{0, false}, {40, false}, {99, false}, {100, true}, {5000, true}}, [&](int64_t ms) {
    m().clock.advance_ns(5000 * kMs + ms * kMs - m().clock.now_ns());
    return rx_line_played_out();
  });
}

TEST(RxDemo, CallsSoonThenPausesAndSendsReadableVariedTraffic) {
  auto src = make_demo_source();
  const auto first = src->next_edge_after(-1);
  ASSERT_TRUE(first);
  EXPECT_LE(*first, 2000 * kMs);
  // The line is low before the first edge, so that edge is a rise and the pairs that decode takes
  // are in step.
  EXPECT_FALSE(src->level_at(*first - 1));
  EXPECT_TRUE(src->level_at(*first));

  // Ten minutes of the line, split into transmissions at gaps over 2 s.
  std::vector<std::vector<LineEdge>> transmissions(1);
  // Starting from the first edge makes the first gap zero, so no empty transmission is split off
  // in front.
  int64_t last = *first;
  for (auto t = first; t && *t < 600'000 * kMs; t = src->next_edge_after(*t)) {
    if (*t - last > 2000 * kMs) {
      // An even number of edges means the transmission ended with the key up.
      EXPECT_EQ(transmissions.back().size() % 2, 0u);
      EXPECT_LE(*t - last, 8000 * kMs);
      transmissions.emplace_back();
    }
    transmissions.back().push_back({*t, src->level_at(*t)});
    last = *t;
  }
  ASSERT_GE(transmissions.size(), 8u);
  // A dit lasts 1200 ms divided by the words per minute, for example 60 ms at 20 wpm.
  const int64_t dit = 1200 * kMs / kDemoWpm;
  std::set<std::string> texts;
  // The last transmission is left out because the ten-minute limit may have cut it short. The n-th
  // stretch of keying must carry the n-th text.
  for (size_t n = 0; n + 1 < transmissions.size(); ++n) {
    std::string expected = demo_transmission_text(n) + " ";
    EXPECT_EQ(decode(transmissions[n], dit), expected) << n;
    EXPECT_TRUE(has_q_call(expected)) << expected;
    texts.insert(expected);
  }
  // The set merges equal texts, so a repeat would make it smaller than the number of transmissions
  // checked.
  EXPECT_EQ(texts.size(), transmissions.size() - 1);  // no two alike
  EXPECT_NE(demo_transmission_text(0).find("CQ"), std::string::npos);
}

TEST(RxDemo, SameTrafficOnEveryRun) {
  auto a = make_demo_source();
  auto b = make_demo_source();
  // Two separate sources are compared every 7 ms over two minutes; the later tests of decoded
  // traffic could not be repeated if they differed.
  for (int64_t t = 0; t < 120'000 * kMs; t += 7 * kMs) ASSERT_EQ(a->level_at(t), b->level_at(t)) << t;
  for (uint64_t n = 0; n < 20; ++n) EXPECT_EQ(demo_transmission_text(n), demo_transmission_text(n));
}

// Bad receive settings: one line naming the variable, from make_machine.
class RxSettingErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/wq_rx_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { [[maybe_unused]] const int rc = std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }
  // Gives the message of the SettingsError that make_machine throws, or an empty string when the
  // setting is accepted. A machine that does get built is dropped at once.
  std::string error_of(RxSetting rx) {
    MachineSettings s = test_settings();
    s.rx = rx;
    try {
      make_machine(s);
    } catch (const SettingsError& e) {
      return e.message;
    }
    return "";
  }
  std::string dir;
};

TEST_F(RxSettingErrors, EachBadFileGivesOneLineNamingTheVariable) {
  using K = RxSetting::Kind;
  const std::string missing = dir + "/missing";
  // The length is given because the bytes include zeros: without it the string would stop after
  // seven of the ten.
  const std::string garbage = write("garbage.vcd", std::string("\x7f"
                                                               "ELF\x02\x01\x01\0\0\0",
                                                               10));
  // A complete VCD file whose wires are called a and b, so only the missing rx or key wire can be
  // the complaint.
  const std::string no_wire = write("nowire.vcd",
                                    "$timescale 1us $end $var wire 1 a clk $end $var wire 1 b data $end "
                                    "$enddefinitions $end #0 0a 0b #5 1a\n");
  // Ends inside a $var declaration, before its closing $end.
  const std::string cut = write("cut.vcd", "$timescale 1us $end $var wire 1 ! rx");
  struct Case {
    RxSetting rx;
    std::string starts, mentions;
  };
  const Case cases[] = {
      {{K::file, 20, {}, missing}, "WAVEQUIVER_RX=file:20:" + missing + ": ", "No such file"},
      {{K::file, 20, {}, dir}, "WAVEQUIVER_RX=file:20:" + dir + ": ", "directory"},
      {{K::vcd, 0, {}, missing}, "WAVEQUIVER_RX=vcd:" + missing + ": ", "No such file"},
      {{K::vcd, 0, {}, dir}, "WAVEQUIVER_RX=vcd:" + dir + ": ", "directory"},
      {{K::vcd, 0, {}, garbage}, "WAVEQUIVER_RX=vcd:" + garbage + ": ", "not a VCD file"},
      {{K::vcd, 0, {}, no_wire}, "WAVEQUIVER_RX=vcd:" + no_wire + ": ", "rx or key"},
      {{K::vcd, 0, {}, cut}, "WAVEQUIVER_RX=vcd:" + cut + ": ", "$end"},
  };
  for (const Case& c : cases) {
    const std::string e = error_of(c.rx);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(e.rfind(c.starts, 0), 0u) << e;
    EXPECT_NE(e.find(c.mentions), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  }
}

TEST_F(RxSettingErrors, UnreadableFileIsRefused) {
  const std::string path = write("secret.txt", "CQ");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  hand_to_ordinary_user(path);
  const std::string want = "WAVEQUIVER_RX=file:20:" + path + ": cannot open it: Permission denied";
  // Root may read a file of mode 0, so the check runs as an ordinary user. The messages are
  // compared inside the call, because only a number comes back.
  const int status = run_as_ordinary_user([&] {
    return error_of({RxSetting::Kind::file, 20, {}, path}) == want ? 0 : 1;
  });
  if (status == kDropFailed) GTEST_SKIP() << "cannot drop root to test permissions";
  EXPECT_EQ(status, 0) << "expected: " << want;
}

TEST_F(RxSettingErrors, GoodFileIsKeyedAsText) {
  const std::string path = write("qso.txt", "cq de qx3wq\r\n");
  MachineSettings s = test_settings();
  s.rx = {RxSetting::Kind::file, 20, {}, path};
  EXPECT_EQ(error_of(s.rx), "");
  auto src = make_rx_source(s.rx);
  // Lower case is keyed as upper, and the line end counts as one closing word space, which adds no
  // edge.
  const auto expected = morse_text_edges("CQ DE QX3WQ ", 20);
  for (const LineEdge& e : expected) {
    EXPECT_EQ(src->level_at(e.at_ns), e.level) << e.at_ns;
    // Together with the check above this pins each edge to the nanosecond: the old level just
    // before it, the new one at it.
    EXPECT_EQ(src->level_at(e.at_ns - 1), !e.level) << e.at_ns;
  }
}

}  // namespace
