// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/vcd_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the first wire of that name, or null. The pointer leads into f.wires and is good only
// while f lives unchanged.
const VcdWire* wire(const VcdFile& f, const std::string& name) {
  for (const VcdWire& w : f.wires) {
    if (w.name == name) return &w;
  }
  return nullptr;
}

TEST(VcdReader, FileOfAnotherToolWithOddIdentifiersAndBuses) {
  // The identifiers are awkward on purpose: "#(" begins like a time stamp and "ab" has two
  // characters. Time #20 appears twice, which must pass as not going backwards.
  const char* text = R"($date
  Mon Jan  1 00:00:00 2024
$end
$version Some simulator 1.0 $end
$comment two scopes, a bus and multi-character identifiers $end
$timescale 10 ns $end
$scope module top $end
$scope module uart $end
$var wire 1 % clk $end
$var reg 8 #( bus [7:0] $end
$var wire 1 ab rx $end
$upscope $end
$upscope $end
$enddefinitions $end
#0
$dumpvars
x%
0ab
bxxxxxxxx #(
$end
#5
1%
1ab
b00000101 #(
#12
z%
#20
0ab
r3.25 #(
#20
1%
)";
  VcdFile f;
  const auto err = vcd_parse(text, f);
  // An empty result means success; otherwise it holds the reason.
  ASSERT_FALSE(err) << *err;
  ASSERT_EQ(f.wires.size(), 3u);
  const VcdWire* rx = wire(f, "rx");
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(rx->scope, "top.uart");
  EXPECT_EQ(rx->id, "ab");
  // One unit is 10 ns, so #5 is 50 and #20 is 200. The initial 0 is no edge, because a line starts
  // out low.
  const std::vector<LineEdge> rx_edges = {{50, true}, {200, false}};
  EXPECT_EQ(rx->edges, rx_edges);
  // x and z read as 0.
  const std::vector<LineEdge> clk_edges = {{50, true}, {120, false}, {200, true}};
  // The x at #0 leaves the line low without an edge, and the z at #12 drops it at 120.
  EXPECT_EQ(wire(f, "clk")->edges, clk_edges);
  EXPECT_EQ(wire(f, "bus")->width, 8);
  // A bus keeps its declaration and width, but its changes are not turned into edges.
  EXPECT_TRUE(wire(f, "bus")->edges.empty());
  EXPECT_EQ(f.end_ns, 200);
}

TEST(VcdReader, Timescales) {
  struct Case {
    const char* scale;
    int64_t ns_at_30;
  };
  // Each scale is multiplied by 30 and cut down to whole nanoseconds: 100 ps gives 3000 ps, or 3,
  // while 10 ps gives 300 ps, or 0.
  const Case cases[] = {{"1 s", 30'000'000'000},
                        {"100ms", 3'000'000'000},
                        {"10 ms", 300'000'000},
                        {"1us", 30'000},
                        {"10us", 300'000},
                        {"100 ns", 3'000},
                        {"1ns", 30},
                        {"100ps", 3},
                        {"10 ps", 0},
                        {"100 fs", 0}};
  for (const Case& c : cases) {
    VcdFile f;
    // Everything stands on one line, since spaces separate the parts of the format as well as line
    // breaks do.
    const std::string text =
        std::string("$timescale ") + c.scale + " $end $var wire 1 ! key $end $enddefinitions $end #0 0! #30 1!";
    const auto err = vcd_parse(text, f);
    ASSERT_FALSE(err) << c.scale << ": " << *err;
    const std::vector<LineEdge> expected = {{c.ns_at_30, true}};
    EXPECT_EQ(f.wires[0].edges, expected) << c.scale;
  }
}

TEST(VcdReader, SeveralChangesAtOneInstantFoldIntoOne) {
  VcdFile f;
  // Only the level at the end of an instant counts: at #2 the line goes 0, 1, 0 and leaves one
  // falling edge. Without a timescale the times are taken as nanoseconds.
  ASSERT_FALSE(vcd_parse("$var wire 1 ! rx $end $enddefinitions $end #1 1! #2 0! 1! 0! #3 1! 0! 1!", f));
  const std::vector<LineEdge> expected = {{1, true}, {2, false}, {3, true}};
  EXPECT_EQ(f.wires[0].edges, expected);
}

TEST(VcdReader, MalformedInputGivesAReasonWithItsLine) {
  struct Case {
    std::string text, mentions;
  };
  const std::string defs = "$timescale 1us $end\n$var wire 1 ! rx $end\n$enddefinitions $end\n";
  // The string with NUL bytes is given its length, as it would otherwise end at the first one. In
  // the "too large" case each number fits, but 99999999999 s is about 10^20 ns, beyond 64 bits.
  const Case cases[] = {
      {"", "no $enddefinitions"},
      {"hello world", "not a VCD file"},
      {std::string("\0\0\x89PNG\r\n", 7), "not a VCD file"},
      {"$timescale 1us $end $var wire 1 ! rx", "$var has no $end"},
      {"$comment never closed", "$comment has no $end"},
      {"$timescale 7 us $end $enddefinitions $end", "timescale"},
      {"$timescale 1 hours $end $enddefinitions $end", "timescale"},
      {"$var wire 0 ! rx $end $enddefinitions $end", "width"},
      {"$var wire 1 ! $end $enddefinitions $end", "$var needs"},
      {"$upscope $end $enddefinitions $end", "$upscope"},
      {"$end", "not a VCD file"},
      {defs + "#10\n1!\n#5\n0!\n", "line 6: time #5 goes backwards"},
      {defs + "#10\n1?\n", "undeclared identifier"},
      {defs + "#10\n1\n", "no identifier"},
      {defs + "#1x\n", "bad time"},
      {defs + "#99999999999999999999999\n", "bad time"},
      {"$timescale 1 s $end $enddefinitions $end #99999999999", "too large"},
      {defs + "b102 !\n", "bad vector value"},
      {defs + "b1\n", "without an identifier"},
      {defs + "q!\n", "unexpected"},
  };
  for (const Case& c : cases) {
    VcdFile f;
    const auto err = vcd_parse(c.text, f);
    ASSERT_TRUE(err) << c.text;
    EXPECT_NE(err->find(c.mentions), std::string::npos) << *err;
    EXPECT_EQ(err->rfind("line ", 0), 0u) << *err;
    // The message must be printable ASCII even when the input it complains about is not.
    for (char ch : *err) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << *err;
  }
}

TEST(VcdReader, ArbitraryBytesNeverCrash) {
  // A cheap sweep: every prefix of a good file, and the file with each byte
  // replaced, parse or fail cleanly.
  const std::string good =
      "$timescale 1us $end $scope module w $end $var wire 1 ! key $end $var wire 1 \" rx $end "
      "$upscope $end $enddefinitions $end #0 $dumpvars 0! 0\" $end #10 1! #20 0! 1\" #30";
  // Counts the prefixes that parse, so the sweep is known to reach the success path and not only
  // early failures.
  int parsed = 0;
  for (size_t n = 0; n <= good.size(); ++n) {
    VcdFile f;
    if (!vcd_parse(good.substr(0, n), f)) ++parsed;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    // Bytes that mean something to the format, plus NUL and 0xFF. Either outcome is accepted here;
    // the test asks only that the call returns.
    for (char c : {'\0', '$', '#', '1', ' ', '\xff'}) {
      std::string s = good;
      s[i] = c;
      VcdFile f;
      (void)vcd_parse(s, f);
    }
  }
  EXPECT_GT(parsed, 0);
  VcdFile f;
  ASSERT_FALSE(vcd_parse(good, f));
  // The closing #30 has no change after it, yet it sets the end of the recording: 30 us.
  EXPECT_EQ(f.end_ns, 30'000);
}

}  // namespace
