// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output/transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"

namespace {

constexpr auto RX = TranscriptSide::rx;
constexpr auto TX = TranscriptSide::tx;

// Characters of one side, all at time t.
struct Burst {
  TranscriptSide side;
  std::string text;
  // One stamp serves the whole text, so a time change within a line takes a second burst.
  int64_t utc_s;
};

// The lines a run of bursts gives, the one under way last.
std::vector<TranscriptLine> lines_of(const std::vector<Burst>& bursts) {
  TranscriptLines lines;
  std::vector<TranscriptLine> out;
  for (const Burst& b : bursts) {
    for (char c : b.text) {
      // A line is handed back only by the character that ends it; the others return nothing.
      if (auto line = lines.put(b.side, static_cast<uint8_t>(c), b.utc_s)) out.push_back(*line);
    }
  }
  // The last line has no character after it to end it, so it must be asked for. Blanks alone leave
  // nothing here.
  if (auto line = lines.end()) out.push_back(*line);
  return out;
}

}  // namespace

TEST(TranscriptLines, EachSideGetsLinesOfItsOwnStampedWithTheirFirstCharacter) {
  // At 71 characters, a space and one more letter make 73, past the 72 a line holds. The E's
  // therefore move to a new line, stamped 2 from the first of them, though the last came at 3.
  const std::string words = "CQ CQ DE QX1A QX1A QX1A CQ CQ DE QX1A QX1A QX1A CQ CQ DE QX1A QX1A QX1A";  // 71
  const std::string long_word(80, 'E');
  struct Case {
    const char* what;
    std::vector<Burst> in;
    std::vector<TranscriptLine> out;
  };
  // Blanks at either end of a line are dropped, and the pair \r\n ends one line without adding an
  // empty one. The word of 80 splits into 72 and 8, both with the same time.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"blanks alone make no line", {{RX, "   ", 1}}, {}},
      {"the other side ends a line",
       {{RX, "  CQ DE QX1A ", 10}, {TX, "QX1A", 20}, {RX, "R", 30}},
       {{RX, 10, "CQ DE QX1A"}, {TX, 20, "QX1A"}, {RX, 30, "R"}}},
      {"a line end in sent text ends the line; control bytes go",
       {{TX, "CQ\r\nDE\x01 QX2B\n", 5}},
       {{TX, 5, "CQ"}, {TX, 5, "DE QX2B"}}},
      {"a word that would pass the line's length starts the next line at its own time",
       {{RX, words, 1}, {RX, " EE", 2}, {RX, "E", 3}},
       {{RX, 1, words}, {RX, 2, "EEE"}}},
      {"a word longer than a line is broken",
       {{RX, long_word, 4}},
       {{RX, 4, long_word.substr(0, 72)}, {RX, 4, long_word.substr(72)}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.in), c.out) << c.what;
}

TEST(TranscriptLines, ALineIsUtcTimeSideAndText) {
  // 1798816503 is 54903 seconds into its UTC day: 15 hours, 15 minutes and 3 seconds.
  EXPECT_EQ(transcript_line_text({RX, 1798816503, "CQ DE QX1A"}), "2027-01-01T15:15:03Z RX CQ DE QX1A\n");
  EXPECT_EQ(transcript_line_text({TX, 0, "R"}), "1970-01-01T00:00:00Z TX R\n");
}

// Through the machine's face: what is received and sent goes to the file,
// after what it held, and the line under way is written at the end.
TEST(Transcript, TheMachineAppendsWhatIsReceivedAndSent) {
  ScopedTempDir dir;
  const std::string path = (dir.path() / "contact.txt").string();
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the machine is made.
  std::ofstream(path) << "an earlier contact\n";
  MachineSettings s = test_settings();
  s.transcript_path = path;
  install_machine(make_machine(s));
  for (char c : std::string("CQ DE QX1A K")) transcript_received(static_cast<uint8_t>(c));
  // The first sent character ends the received line, which had no line end of its own.
  for (char c : std::string("QX1A DE QX2B")) transcript_sent(static_cast<uint8_t>(c));
  // Has to come before the file is read, since nothing else ends the sent line.
  uninstall_machine();
  // Only the form of the times is checked. The whole file must match, so an extra or missing line
  // fails.
  const std::regex want(
      "an earlier contact\n"
      "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z RX CQ DE QX1A K\n"
      "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z TX QX1A DE QX2B\n");
  EXPECT_TRUE(std::regex_match(read_file_bytes(path), want)) << read_file_bytes(path);
}

// A file that takes nothing (a full disk) is given up with one line after
// exit; the program goes on.
TEST(Transcript, AFullDiskGivesOneLineAfterExit) {
  // Discards notes left by earlier tests, which would upset the count below.
  take_exit_notes();
  MachineSettings s = test_settings();
  // This Linux device opens normally and fails each write with "no space left", so the trouble
  // starts only once the machine is running.
  s.transcript_path = "/dev/full";
  install_machine(make_machine(s));
  // Three complete lines give the failure several chances to be reported, but one note is
  // expected.
  for (int i = 0; i < 3; ++i) {
    for (char c : std::string("CQ\n")) transcript_sent(static_cast<uint8_t>(c));
  }
  uninstall_machine();
  const std::vector<std::string> notes = take_exit_notes();
  // Stops the test here when the count is wrong, as the checks below read the first note.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("wavequiver: WAVEQUIVER_TRANSCRIPT=/dev/full: the transcript stopped at "))
      << notes[0];
  EXPECT_NE(notes[0].find("No space left on device"), std::string::npos) << notes[0];
}
