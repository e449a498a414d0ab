// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/input_decoder.h"

namespace {

// Checks how terminal bytes become 16-bit key words, with the scan code in the high byte and the
// character code in the low one. A decode helper plays timed chunks through a fresh decoder, then
// expires it, so whatever was still pending is settled before the keys are compared. A table
// covers input that arrives in one piece. Separate tests cover timing, where the same bytes mean
// different keys depending on the gaps between them. Time is passed in as numbers, so nothing
// sleeps.
constexpr int64_t kMs = 1'000'000;

// A fake byte source: chunks of bytes, each arriving at its own time.
struct Chunk {
  std::string bytes;
  // Counted on the same clock as decode's end_ms; chunks are listed in time order.
  int64_t at_ms = 0;
};

// With the default end of 1000 ms, a trailing Esc sent at 0 is past its timeout and comes out as a
// key.
std::vector<uint16_t> decode(const std::vector<Chunk>& chunks, int64_t end_ms = 1000) {
  InputDecoder d;
  std::vector<uint16_t> keys;
  // Nothing expires the decoder between chunks, so a late chunk shows that decoder_feed itself
  // applies the timeout from the time it is given.
  for (const Chunk& c : chunks)
    decoder_feed(d, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.at_ms * kMs, keys);
  decoder_expire(d, end_ms * kMs, keys);
  return keys;
}

std::vector<uint16_t> decode(const std::string& bytes) { return decode({{bytes, 0}}); }

struct Case {
  // Printed on failure and also turned into the test's name, so it must stay unique once
  // punctuation is replaced.
  const char* name;
  std::string bytes;
  std::vector<uint16_t> keys;
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, GivesBiosKeyWords) {
  const Case& c = GetParam();
  EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Some literals are split because a hex escape takes in every hex digit after it: "\x1b" directly
// followed by "a" would read as one number. In the results, 'a' is 0x1E61, Alt+A keeps the scan
// code with a zero character (0x1E00), and é from UTF-8 has only its code page value (0x0082).
INSTANTIATE_TEST_SUITE_P(
    Keys, DecoderTable,
    ::testing::Values(
        Case{"letters", "aZ", {0x1E61, 0x2C5A}},
        Case{"digits and symbols", "1!0 ~", {0x0231, 0x0221, 0x0B30, 0x3920, 0x297E}},
        Case{"enter cr and lf", "\r\n", {0x1C0D, 0x1C0D}}, Case{"backspace del and bs", "\x7f\x08", {0x0E08, 0x0E08}},
        Case{"tab", "\t", {0x0F09}}, Case{"ctrl letters", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
        Case{"csi arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0x4800, 0x5000, 0x4B00, 0x4D00}},
        Case{"ss3 arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0x4800, 0x5000, 0x4B00, 0x4D00}},
        Case{"modified arrows are the plain key", "\x1b[1;5A\x1b[1;2D", {0x4800, 0x4B00}},
        Case{"home end csi letters", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
        Case{"tilde keys",
             "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
             {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100}},
        Case{"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
        Case{"f1-f5 csi", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
        Case{"f6-f10 csi", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
        Case{"f7 with ctrl", "\x1b[18;5~", {0x4100}}, Case{"f11 f12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
        Case{"modified f1 csi", "\x1b[1;2P", {0x3B00}}, Case{"linux console f1 f5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
        Case{"alt letters",
             "\x1bx\x1b"
             "a\x1bX",
             {0x2D00, 0x1E00, 0x2D00}},
        Case{"alt digit",
             "\x1b"
             "1\x1b"
             "0",
             {0x7800, 0x8100}},
        Case{"esc then a non-alt key", "\x1b!", {0x011B, 0x0221}}, Case{"double esc", "\x1b\x1b", {0x011B, 0x011B}},
        Case{"esc before a sequence", "\x1b\x1b[A", {0x011B, 0x4800}},
        Case{"sgr mouse swallowed", "a\x1b[<0;12;5M\x1b[<0;12;5mb", {0x1E61, 0x3062}},
        Case{"x10 mouse raw bytes swallowed", "\x1b[M #!c", {0x2E63}},
        Case{"focus reports swallowed", "\x1b[I\x1b[Ox", {0x2D78}},
        Case{"unknown csi swallowed", "\x1b[99~\x1b[?1;2c\x1b[5 q\x1b[12;40R", {}},
        Case{"osc with bel and st swallowed", "\x1b]11;rgb:0/0/0\x07\x1b]0;title\x1b\\q", {0x1071}},
        Case{"dcs swallowed", "\x1bP1$r0m\x1b\\z", {0x2C7A}}, Case{"can cancels a sequence", "\x1b[12\x18y", {0x1579}},
        Case{"overlong csi swallowed", "\x1b[" + std::string(200, '1') + "~k", {0x256B}},
        Case{"utf8 to cp437", "\xc3\xa9\xe2\x95\x94\xc2\xa0", {0x0082, 0x00C9, 0x00FF}},
        Case{"utf8 without a code dropped",
             "\xe2\x82\xac\xf0\x9f\x98\x80"
             "a",
             {0x1E61}},
        Case{"utf8 pictograph not a control key", "\xe2\x98\xba", {}},
        Case{"invalid utf8 dropped",
             "\x80\xff\xc3"
             "a",
             {0x1E61}},
        Case{"keypad application mode", "\x1bOM\x1bOq\x1bOk", {0x1C0D, 0x0231, 0x0D2B}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string n = info.param.name;
      // GoogleTest accepts only letters, digits and underscores here, so "f1-f4 ss3" becomes
      // "f1_f4_ss3".
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Decoder, LoneEscResolvesOnlyAfterTheTimeout) {
  InputDecoder d;
  std::vector<uint16_t> keys;
  const uint8_t esc = 0x1B;
  decoder_feed(d, &esc, 1, 100 * kMs, keys);
  ASSERT_TRUE(decoder_deadline_ns(d).has_value());
  // The deadline counts from the time the byte arrived, here 100 ms, not from zero.
  EXPECT_EQ(*decoder_deadline_ns(d), 100 * kMs + d.esc_timeout_ns);
  // One nanosecond early must give nothing; the deadline itself already counts as expired.
  decoder_expire(d, 100 * kMs + d.esc_timeout_ns - 1, keys);
  EXPECT_TRUE(keys.empty());
  decoder_expire(d, 100 * kMs + d.esc_timeout_ns, keys);
  EXPECT_EQ(keys, std::vector<uint16_t>{0x011B});
  EXPECT_TRUE(decoder_idle(d));
  EXPECT_FALSE(decoder_deadline_ns(d).has_value());
}

// The gaps are 5, 5 and 10 ms, so the four pieces still join into the single key F7.
TEST(Decoder, SequenceSplitAcrossReadsWithinTheTimeout) {
  EXPECT_EQ(decode({{"\x1b", 0}, {"[", 5}, {"1", 10}, {"8~", 20}}), std::vector<uint16_t>{0x4100});
}

TEST(Decoder, EscThenLetterLateIsEscAndTheLetter) {
  // The user pressed Esc, then typed x much later: not Alt+X.
  EXPECT_EQ(decode({{"\x1b", 0}, {"x", 100}}), (std::vector<uint16_t>{0x011B, 0x2D78}));
}

// The partial sequence gives no key at all, not even Esc, and the late A is a plain capital
// (0x1E41) instead of completing an Up arrow (0x4800).
TEST(Decoder, UnfinishedSequenceIsDroppedAfterTheTimeout) {
  EXPECT_EQ(decode({{"\x1b[1;5", 0}, {"A", 200}}), std::vector<uint16_t>{0x1E41});
}

// Two bytes that could begin a longer sequence become Alt+O, Alt+[ and Alt+P when nothing follows
// before the final expiry.
TEST(Decoder, IntroducerTypedAloneIsAnAltKey) {
  EXPECT_EQ(decode({{"\x1bO", 0}}), std::vector<uint16_t>{0x1800});
  EXPECT_EQ(decode({{"\x1b[", 0}}), std::vector<uint16_t>{0x1A00});
  EXPECT_EQ(decode({{"\x1bP", 0}}), std::vector<uint16_t>{0x1900});
}

// "def" comes 20 ms after the start and is swallowed; "g" comes 80 ms after that and is a key
// again.
TEST(Decoder, UnterminatedStringSwallowsUntilQuietThenResumes) {
  // An OSC with no terminator eats what follows while bytes keep coming.
  EXPECT_EQ(decode({{"\x1b]0;abc", 0}, {"def", 20}, {"g", 100}}), std::vector<uint16_t>{0x2267});
}

// Zero means no scan code, so the values just outside the printable range, 0x1F and 0x7F, must
// give it.
TEST(Decoder, ScanCodesOfEveryPrintable) {
  for (int c = 0x20; c <= 0x7E; ++c) EXPECT_NE(ascii_scan_code(static_cast<uint8_t>(c)), 0) << c;
  EXPECT_EQ(ascii_scan_code(0x1F), 0);
  EXPECT_EQ(ascii_scan_code(0x7F), 0);
}

}  // namespace
