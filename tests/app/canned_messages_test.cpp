// SPDX-License-Identifier: GPL-3.0-or-later
// Canned messages: the menu, the six files read as raw bytes up to the first
// 0xFF, sent before they are echoed, and every file closed again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/canned_messages.h"
#include "platform/keyboard/keyboard.h"
#include "tests/app/transceive_fixture.h"
#include "tests/support/temp_dir.h"
#include "windows/window.h"

namespace {

constexpr uint8_t kDown = 0x50;

class CannedMessages : public TransceiveTest {
 protected:
  // '/' a second before at_ns; the menu's keys from at_ns on, 10 ms apart: the
  // menu throws away keys typed before it waits for each one. It starts from
  // the item chosen last, so Down is pressed from there.
  void choose(int item, int64_t at_ns = 1'000 * kMs) {
    keys.type("/", at_ns - 1'000 * kMs);
    const int downs = (item - menu_item + 6) % 6;
    for (int i = 0; i < downs; ++i) keys.press(Keyboard::extended(kDown), at_ns + i * 10 * kMs);
    keys.type("\r", at_ns + downs * 10 * kMs);
    menu_item = item;
  }
  int open_fds() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }
  ScopedTempDir dir;
  int menu_item = 1;
};

struct FileCase {
  const char* name;
  std::string bytes;
  std::string sent;   // typed in a reference run, gives the same keying
  std::string shown;  // the transmit window's first row from column 1
};

class MessageFiles : public CannedMessages, public ::testing::WithParamInterface<FileCase> {};

TEST_P(MessageFiles, AreSentByteByByteUpToTheFirstFF) {
  const FileCase& c = GetParam();
  const std::vector<Mark> expected = marks_of_typed(c.sent);
  write_file_bytes("cq.msg", c.bytes);
  choose_com1();
  choose(1);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks(), expected) << c.name;
  EXPECT_EQ(cells(15, 1, static_cast<uint16_t>(c.shown.size())), c.shown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, MessageFiles,
                         ::testing::Values(
                             // Blank as a word space, CR and LF send nothing; the cursor goes to the next row.
                             FileCase{"cq de", std::string("\x63\x71\x20\x64\x65\x0D\x0A"), "CQ DE", "CQ DE   "},
                             FileCase{"ff in the middle",
                                      std::string("AB\xFF"
                                                  "CD"),
                                      "AB", "AB  "},
                             FileCase{"ff first",
                                      std::string("\xFF"
                                                  "AB"),
                                      "", "  "},
                             FileCase{"empty", std::string(), "", "  "},
                             FileCase{"eof marks",
                                      std::string("A\x1A\x1A"
                                                  "B"),
                                      "AB", "AB "},
                             FileCase{"nul bytes", std::string("A\0B", 3), "AB", "AB "},
                             // Commands are not special in a file: '-' and '/' are keyed, the rest only shown.
                             FileCase{"commands", std::string("[]{}+"), "", "[]{}+"}));

// Upper-casing takes exactly "a" to "z": the codes on either side, 0x60 and
// 0x7B, stay as they are (upper-cased they would be '@' and '['). The same
// typed and from a file; typed, '{' is the receive port command.
struct CaseEdge {
  char code;
  char shown;
  const char* keyed;  // typed in a reference run, gives the same keying
  bool typed_command;
};

const CaseEdge kCaseEdges[] = {
    {'`', '`', "", false},  {'a', 'A', "A", false}, {'c', 'C', "C", false},
    {'q', 'Q', "Q", false}, {'z', 'Z', "Z", false}, {'{', '{', "", true},
};

TEST_F(CannedMessages, OnlyAToZAreUpperCasedTypedOrFromAFile) {
  for (const CaseEdge& c : kCaseEdges) {
    SCOPED_TRACE(testing::Message() << "'" << c.code << "'");
    const std::vector<Mark> expected = marks_of_typed(c.keyed);
    const std::string code(1, c.code);

    choose_com1();
    keys.type(code);
    ASSERT_EQ(run_mode(), End::out_of_keys);
    EXPECT_EQ(key_marks(), expected) << "typed";
    if (c.typed_command) {
      EXPECT_EQ(cells(15, 1, 1), " ") << "typed: not echoed";
      EXPECT_EQ(cells(11, 13, 63), "    You are currently set up for Com port number 1.");
    } else {
      EXPECT_EQ(cells(15, 1, 2), std::string(1, c.shown) + " ") << "typed";
    }
    keys.keys.clear();
    fresh();

    write_file_bytes("cq.msg", code);
    choose_com1();
    menu_item = 1;
    choose(1);
    ASSERT_EQ(run_mode(), End::out_of_keys);
    EXPECT_EQ(key_marks(), expected) << "from the file";
    EXPECT_EQ(cells(15, 1, 2), std::string(1, c.shown) + " ") << "from the file";
    keys.keys.clear();
    fresh();
  }
}

TEST_F(CannedMessages, CommandCharactersInAFileAreKeyedWhereTheyHavePatterns) {
  write_file_bytes("cq.msg", "-/+");
  choose_com1();
  choose(1);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks().size(), 5u + 5u);  // "-" is -...-, "/" is -..-.
  EXPECT_EQ(cells(15, 1, 3), "-/+");
  EXPECT_EQ(ts().speed_wpm, 25);  // '+' in a file is no command
}

TEST_F(CannedMessages, EchoFollowsEachByteAfterItsSending) {
  write_file_bytes("cq.msg", "TE");
  choose_com1();
  choose(1);
  std::string shown_at_key_writes;
  m().ports.set_tracer([&](const PortAccess& a) {
    if (a.write && a.port == 0x2EC) shown_at_key_writes += cells(15, 1, 2) + "|";
  });
  ASSERT_EQ(run_mode(), End::out_of_keys);
  m().ports.set_tracer(nullptr);
  // Every key write of T with nothing shown, every one of E with only the T.
  EXPECT_EQ(shown_at_key_writes, "  |  |T |T |");
}

// The six rows of the menu: its item number, its file, a letter of its own for
// the file to hold, and the text shown when the file is missing.
struct MenuRow {
  int item;
  const char* file;
  const char* letter;
  const char* missing;
};

const MenuRow kMenuRows[] = {
    {1, "cq.msg", "E", "Can't open input file, CQ.MSG, is it missing?"},
    {2, "cqdx.msg", "T", "Can't open input file, CQDX.MSG, is it missing?"},
    {3, "equipmnt.msg", "I", "Can't open input file, EQUIPMNT.MSG, is it missing?"},
    {4, "qth.msg", "M", "Can't open input file, QTH.MSG, is it missing?"},
    {5, "message1.msg", "S", "Can't open input file, MESSAGE1.MSG, is it missing?"},
    {6, "message2.msg", "O", "Can't open input file, MESSAGE2.MSG, is it missing?"},
};

// With all six files there, each item keys and shows its own file's letter.
TEST_F(CannedMessages, EachItemSendsItsOwnFile) {
  for (const MenuRow& row : kMenuRows) {
    SCOPED_TRACE(row.file);
    const std::vector<Mark> expected = marks_of_typed(row.letter);
    for (const MenuRow& other : kMenuRows) write_file_bytes(other.file, other.letter);
    choose_com1();
    menu_item = 1;  // a fresh menu starts on " CQ "
    choose(row.item);
    ASSERT_EQ(run_mode(), End::out_of_keys);
    EXPECT_EQ(key_marks(), expected);
    EXPECT_EQ(cells(15, 1, 2), std::string(row.letter) + " ");
    keys.keys.clear();
    fresh();
  }
}

// With none there, each item names its own file on a line of its own in the
// transmit window, and nothing is sent.
TEST_F(CannedMessages, EachMissingFileIsNamedAndNothingIsSent) {
  for (const MenuRow& row : kMenuRows) {
    SCOPED_TRACE(row.file);
    choose_com1();
    menu_item = 1;
    choose(row.item);
    ASSERT_EQ(run_mode(), End::out_of_keys);
    const std::string text = row.missing;
    EXPECT_EQ(cells(15, 1, 78), text + std::string(78 - text.size(), ' '));
    EXPECT_EQ(window_table[ts().transmit_window].saved_row, 2);  // ended by a line end
    EXPECT_EQ(window_table[ts().transmit_window].saved_col, 1);
    EXPECT_TRUE(key_marks().empty());
    keys.keys.clear();
    fresh();
  }
}

TEST_F(CannedMessages, ADirectoryOrAnUnreadableFileCannotBeOpened) {
  std::filesystem::create_directory("cqdx.msg");
  write_file_bytes("equipmnt.msg", "EEE");
  chmod("equipmnt.msg", 0);
  choose_com1();
  choose(2);
  choose(3, 3'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(cells(15, 1, 47), "Can't open input file, CQDX.MSG, is it missing?");
  if (!running_as_root()) {
    EXPECT_EQ(cells(16, 1, 51), "Can't open input file, EQUIPMNT.MSG, is it missing?");
    EXPECT_TRUE(key_marks().empty());
  }
}

TEST_F(CannedMessages, AFifoOrADeviceOfThatNameCountsAsMissingAndDoesNotHang) {
  ASSERT_EQ(mkfifo("qth.msg", 0600), 0);
  std::filesystem::create_symlink("/dev/null", "cq.msg");
  choose_com1();
  choose(4);               // " QTH "
  choose(1, 3'000 * kMs);  // " CQ "
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(cells(15, 1, 46), "Can't open input file, QTH.MSG, is it missing?");
  EXPECT_EQ(cells(16, 1, 45), "Can't open input file, CQ.MSG, is it missing?");
  EXPECT_TRUE(key_marks().empty());
}

TEST_F(CannedMessages, EscInTheMenuOpensNoFile) {
  write_file_bytes("cq.msg", "EEEE");
  choose_com1();
  keys.type("/");
  keys.type("\x1B", 1'000 * kMs);
  keys.type("T", 2'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks(), (std::vector<Mark>{{0, 144 * kMs}}));  // only the T
  EXPECT_EQ(cells(15, 1, 2), "T ");
}

TEST_F(CannedMessages, EveryFileOpenedIsClosedAgain) {
  write_file_bytes("cq.msg", "E");
  const int before = open_fds();
  choose_com1();
  for (int i = 0; i < 60; ++i) choose(1, (i + 1) * 2'000 * kMs);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks().size(), 60u);
  EXPECT_EQ(open_fds(), before);
}

TEST_F(CannedMessages, KeysTypedDuringALongMessageAreHandledInOrderAfterIt) {
  // A megabyte of bytes without patterns and a few letters, then a thousand
  // keys typed while it goes out.
  std::string message(1 << 20, '\x01');
  message.replace(0, 3, "EEE");
  write_file_bytes("cq.msg", message);
  std::string typed;
  for (int i = 0; i < 1000; ++i) typed += static_cast<char>('A' + i % 26);
  choose_com1();
  choose(1);
  keys.type(typed, 1'000 * kMs + 100 * kMs);  // the first E is still going out
  ASSERT_EQ(run_mode(), End::out_of_keys);
  // The last of them fill the transmit window's bottom rows in the order typed.
  const std::string stream = "EEE" + typed;  // the 0x01 bytes show nothing
  const size_t last_row_chars = stream.size() % 78;
  const std::string tail = stream.substr(stream.size() - last_row_chars);
  const std::string full_row = stream.substr(stream.size() - last_row_chars - 78, 78);
  EXPECT_EQ(cells(23, 1, static_cast<uint16_t>(last_row_chars)), tail);
  EXPECT_EQ(cells(22, 1, 78), full_row);
}

TEST_F(CannedMessages, BinaryBytesNeverCrash) {
  std::mt19937 rng(7);
  std::string message(1 << 18, '\0');
  for (char& c : message) c = static_cast<char>(rng() % 255);  // no 0xFF
  write_file_bytes("cq.msg", message);
  choose_com1();
  choose(1);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_FALSE(key_marks().empty());
  EXPECT_EQ(current_window, ts().transmit_window);
}

// Frames of the opening animation, recorded by the window table's tracer.
struct Rect {
  int16_t top, left, bottom, right;
  bool operator==(const Rect&) const = default;
};
std::vector<Rect> explode_frames;

TEST_F(CannedMessages, TheMenuOpensAtRowEightColumnTwentyWithItsColours) {
  explode_frames.clear();
  win_explode_trace = [](int16_t r0, int16_t c0, int16_t r1, int16_t c1) {
    explode_frames.push_back({r0, c0, r1, c1});
  };
  choose_com1();
  keys.type("/");
  ASSERT_EQ(run_mode(), End::out_of_keys);  // the menu waits for its key
  win_explode_trace = nullptr;
  // Six items of at most 11 characters: a frame from (8, 20) to (15, 33),
  // single line, light cyan on blue.
  EXPECT_EQ(screen_row_text(8).substr(20, 14), "\xDA" + std::string(12, '\xC4') + "\xBF");
  EXPECT_EQ(screen_row_text(15).substr(20, 14), "\xC0" + std::string(12, '\xC4') + "\xD9");
  for (uint16_t r = 9; r <= 14; ++r) {
    EXPECT_EQ(screen_row_text(r)[20], '\xB3') << r;
    EXPECT_EQ(screen_row_text(r)[33], '\xB3') << r;
    EXPECT_EQ(screen_cell_attr(r, 20), 0x1B) << r;
    EXPECT_EQ(screen_cell_attr(r, 33), 0x1B) << r;
  }
  EXPECT_TRUE(screen_row_attr_is(8, 0x1B, 20, 33));
  EXPECT_TRUE(screen_row_attr_is(15, 0x1B, 20, 33));
  // The items, bright white on blue (the first under the bar).
  const std::array<const char*, 6> items = {" CQ ", " CQ DX ", " Equipment ", " QTH ", " Message 1 ", " Message 2 "};
  for (uint16_t i = 0; i < 6; ++i) {
    const std::string text = items[i];
    EXPECT_EQ(cells(static_cast<uint16_t>(9 + i), 21, 32), text + std::string(12 - text.size(), ' '));
    if (i > 0) {
      EXPECT_TRUE(screen_row_attr_is(static_cast<uint16_t>(9 + i), 0x1F, 21, 32)) << i;
    }
  }
  // Opened with the animation, growing from the centre to the frame one row
  // up and down and two columns either way per step (the three windows of the
  // working screen are drawn at once and give no frames).
  EXPECT_EQ(explode_frames, (std::vector<Rect>{{10, 24, 13, 29}, {9, 22, 14, 31}, {8, 20, 15, 33}}));
}

// The files are looked for under their own lower-case names first, then under
// any other letter case, since the messages name them in capitals.
struct NameCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> dirs;
  const char* sent;  // "" with the missing message shown
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class MessageFileNames : public CannedMessages, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MessageFileNames, FallBackToAnyLetterCase) {
  const NameCase& c = GetParam();
  const std::vector<Mark> expected = marks_of_typed(c.sent);
  for (const auto& [name, bytes] : c.files) write_file_bytes(name, bytes);
  for (const std::string& d : c.dirs) std::filesystem::create_directory(d);
  choose_com1();
  choose(1);
  ASSERT_EQ(run_mode(), End::out_of_keys);
  EXPECT_EQ(key_marks(), expected) << c.name;
  const std::string shown = *c.sent ? std::string(c.sent) : "Can't open input file, CQ.MSG, is it missing?";
  EXPECT_EQ(cells(15, 1, static_cast<uint16_t>(shown.size())), shown) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, MessageFileNames,
    ::testing::Values(NameCase{"capitals", {{"CQ.MSG", "TE"}}, {}, "TE"},
                      NameCase{"mixed case", {{"Cq.Msg", "TE"}}, {}, "TE"},
                      NameCase{"exact name first", {{"CQ.MSG", "TT"}, {"cq.msg", "EE"}}, {}, "EE"},
                      NameCase{"first in byte order", {{"cq.MSG", "EE"}, {"CQ.MSG", "TT"}, {"Cq.msg", "II"}}, {}, "TT"},
                      NameCase{"regular files only", {{"cQ.msg", "EE"}}, {"CQ.MSG"}, "EE"},
                      NameCase{
                          "no other name matches", {{"CQ.MSG.BAK", "EE"}, {"XCQ.MSG", "TT"}, {"CQ.MS", "II"}}, {}, ""},
                      NameCase{"a directory of the exact name", {{"CQ.MSG", "EE"}}, {"cq.msg"}, ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
