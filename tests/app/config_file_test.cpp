// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file: the reader over bytes, loading at start-up (with the
// message when the file cannot be opened) and the crash-safe writer.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/program_entry.h"
#include "app/run_state.h"
#include "platform/console/console.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/screen_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"

namespace {

// Tests how a delay value is parsed from bytes, loaded at start-up and saved again. The parsing
// cases run from tables in memory; the load and save cases work on real files through a relative
// name, inside a temporary directory that is the current one. Saving is checked by its result,
// contents, permission bits, owner and leftover files, since it may either replace the file or
// write into it. Cases that depend on permissions run in a child process as an ordinary user,
// whose exit status carries the answer back, and are skipped where that user cannot be taken on.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct ReadCase {
  const char* name;
  std::string bytes;
  int16_t expected;
};

// The start value is 993, so a row expecting 993 means that no number was read. Otherwise the last
// number before the reading stops wins: "12-5" gives 12, then the minus ends it and starts -5.
// Values keep their low 16 bits, read as signed, so 65537 gives 1 and 32768 gives -32768. Rows
// with a NUL byte pass an explicit length, because the string would otherwise end there.
const std::vector<ReadCase> kReadCases = {
    {"empty", "", 993},
    {"one value", "1200", 1200},
    {"last of three on two lines", "993 1200\n870\n", 870},
    {"white space only", " \t\r\n\v\f ", 993},
    {"signs", "+7 -5", -5},
    {"junk only", "junk", 993},
    {"junk stops the reading, earlier value stands", "1200 junk 870", 1200},
    {"digits then letters", "12abc 870", 12},
    {"a sign with no digits stops", "1200 - 5", 1200},
    {"a sign at the very end", "1200 -", 1200},
    {"a number ends where a sign starts the next", "12-5", -5},
    {"hexadecimal is read as its decimal zero", "0x10", 0},
    {"low 16 bits: 65536", "65536", 0},
    {"low 16 bits: 65537", "65537", 1},
    {"low 16 bits as signed: 32768", "32768", -32768},
    {"low 16 bits as signed: -32769", "-32769", 32767},
    {"low 16 bits of -65536", "-65536", 0},
    // 10^25 is a multiple of 65536, so this is 1200 in its low 16 bits.
    {"forty digits", "5 100000000000000000000000000000000000001200", 1200},
    {"a NUL byte stops the reading", std::string("1200\0 870", 9), 1200},
    {"binary bytes first", std::string("\xff\xfe\x00 870", 6), 993},
    {"a DOS end-of-file byte after the value", "960\r\n\x1a", 960},
    {"a high byte after the digits ends them", "960\xe9", 960},
};

// GoogleTest finds this by argument type and prints the case name in its messages instead of a
// dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ConfigReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReaderTest, WholeFile) {
  EXPECT_EQ(config_read_delay(bytes_of(GetParam().bytes), 993), GetParam().expected);
}

TEST_P(ConfigReaderTest, ByteByByteGivesTheSame) {
  // One byte per call means that a number's digits and sign must be carried over between calls.
  // The finish call is needed for input such as "1200", where no later byte ends the number. The
  // reader's own default must be 993 for the empty case to pass.
  ConfigReader r;
  for (uint8_t b : bytes_of(GetParam().bytes)) config_reader_feed(r, std::span(&b, 1));
  config_reader_finish(r);
  EXPECT_EQ(r.delay_count, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigReaderTest, ::testing::ValuesIn(kReadCases), [](const auto& info) {
  std::string n;
  // GoogleTest accepts just letters, digits and underscores in these names, and they must stay
  // distinct after the change. The cast keeps isalnum from getting a negative value.
  for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
});

TEST(ConfigReader, StartValueStandsWhenTheFileHoldsNoNumber) {
  EXPECT_EQ(config_read_delay(bytes_of("  \n"), -7), -7);
  EXPECT_EQ(config_read_delay(bytes_of("4"), -7), 4);
}

TEST(ConfigFormat, DigitsWithAMinusOnlyWhenNegative) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {960, "960"}, {0, "0"}, {-32436, "-32436"}, {-32768, "-32768"}, {32767, "32767"}};
  for (const auto& [value, text] : cases) {
    // The longest text, "-32768", has six characters. The returned length marks the end, so no
    // closing NUL is relied on.
    char out[8];
    const size_t n = config_format_delay(value, out);
    EXPECT_EQ(std::string(out, n), text);
  }
}

// ---- Helpers for running part of a test as an ordinary user ----

int wait_status(pid_t pid) {
  int status = 0;
  // A signal may interrupt the wait before the child has ended, so it is tried again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal gives -1, which no exit status from 0 to 255 can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // One above the highest masked value, so a failed stat cannot match an expected mode.
  if (::stat(path.c_str(), &st) != 0) return 07777 + 1;
  return st.st_mode & 07777;
}

// ---- The file itself, in a directory of its own per test ----

class ConfigFileTest : public WindowsTest {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's files.
  ScopedTempDir dir;
};

TEST_F(ConfigFileTest, NoFileShowsTheMessageAtTheTextPositionAndKeeps993) {
  video_init();
  con_write("\n\n\n     ");  // the text position: row 3, column 5
  con_text_colour(14);
  RunState run;
  load_configuration(run);
  EXPECT_EQ(run.delay_count, 993);
  // 5 blanks, 37 characters of message and 38 blanks make the full 80 columns, which also shows
  // that nothing else was written on the row. The message thus fills columns 5 to 41, the range
  // checked for colour 14 (0x0E) next.
  EXPECT_EQ(screen_row_text(3), std::string(5, ' ') + "Can't open input file, is it missing?" + std::string(38, ' '));
  EXPECT_TRUE(screen_row_attr_is(3, 0x0E, 5, 41));  // in the current colours
  EXPECT_NE(screen_cell_attr(3, 4), 0x0E);          // from the text position on, not before
  EXPECT_EQ(screen_row_text(0), std::string(80, ' '));
  EXPECT_EQ(con_text_row(), 4);  // its line end moved the text position
  EXPECT_EQ(con_text_col(), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});  // reading creates nothing
}

struct LoadCase {
  const char* name;
  std::string contents;
  int16_t expected;
};

TEST_F(ConfigFileTest, FilesThatOpenGiveTheirValueWithoutAMessage) {
  // In "delay=1200" the first letter already stops the reading, so the start value stands. The
  // huge number is 10^44 + 1200, and 10^44 is a multiple of 65536, which leaves 1200.
  const std::vector<LoadCase> cases = {
      {"1200", "1200", 1200},
      {"three values on two lines", "993 1200\n870", 870},
      {"empty", "", 993},
      {"white space only", "  \n\t\n", 993},
      {"junk", "delay=1200\n", 993},
      {"huge", "1" + std::string(40, '0') + "1200", 1200},
      {"binary", std::string("\x00\x01\x02\xff", 4), 993},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_bytes(CONFIG_FILE_NAME, c.contents);
    const auto loaded = config_file_load(993);
    // A file that opens but holds no number still gives a value, the start value. The empty
    // optional is kept for a file that cannot be opened, which is what brings up the message.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, c.expected);
  }
}

TEST_F(ConfigFileTest, StartUpTakesTheFileButNeverForTheReceiver) {
  const std::vector<LoadCase> cases = {
      {"none", "", 993}, {"1200", "1200", 1200}, {"870 last", "993 1200\n870\n", 870}, {"-5", "-5", -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot(test_settings());
    // The file of the previous round must go first, or the "none" case would read it.
    std::filesystem::remove(CONFIG_FILE_NAME);
    if (std::string(c.name) != "none") write_file_bytes(CONFIG_FILE_NAME, c.contents);
    RunState run;
    run.delay_count = 1;  // start-up sets every start value itself
    run.rx_delay_count = 1;
    program_start(run);
    EXPECT_EQ(run.delay_count, c.expected);
    // The receiver's count stays 1489 whatever the file holds; the value read goes to delay_count
    // alone.
    EXPECT_EQ(run.rx_delay_count, 1489);
    EXPECT_EQ(run.sidetone_hz, 30000);
    EXPECT_EQ(run.rx_port, 0);
    EXPECT_EQ(run.rx_port_number, 0);
  }
}

TEST_F(ConfigFileTest, ADirectoryOfThatNameCountsAsMissing) {
  // On Linux a directory can be opened for reading without an error, so a successful open is not
  // enough to count as a file.
  std::filesystem::create_directory(CONFIG_FILE_NAME);
  video_init();
  RunState run;
  load_configuration(run);
  EXPECT_EQ(run.delay_count, 993);
  EXPECT_EQ(screen_row_text(0).substr(0, 37), "Can't open input file, is it missing?");
}

TEST_F(ConfigFileTest, AFifoOfThatNameCountsAsMissingAndDoesNotHang) {
  // A plain blocking open of a FIFO for reading waits until a writer comes. No writer exists here,
  // so such an open would hang the test.
  ASSERT_EQ(::mkfifo(CONFIG_FILE_NAME, 0600), 0);
  EXPECT_EQ(config_file_load(993), std::nullopt);
}

TEST_F(ConfigFileTest, AnUnreadableFileCountsAsMissing) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  // Mode 0 does not stop root, hence the child process. The directory is handed over as well, so
  // that the file's own mode is what stands in the way.
  ASSERT_EQ(::chmod(CONFIG_FILE_NAME, 0), 0);
  hand_to_ordinary_user(dir.path());
  hand_to_ordinary_user(CONFIG_FILE_NAME);
  const int status = run_as_ordinary_user([] { return config_file_load(993).has_value() ? 1 : 0; });
  if (status == kDropFailed) GTEST_SKIP() << "could not become an ordinary user";
  EXPECT_EQ(status, 0);
}

TEST_F(ConfigFileTest, ADanglingSymlinkCountsAsMissing) {
  std::filesystem::create_symlink("nowhere.cfg", CONFIG_FILE_NAME);
  EXPECT_EQ(config_file_load(993), std::nullopt);
}

TEST_F(ConfigFileTest, SaveWritesOnlyTheDigitsAndLeavesNoTemporaryFile) {
  // The old text is longer than "960", so leftover bytes would show. Later rounds shrink the text
  // again, from "-32436" to "0".
  write_file_bytes(CONFIG_FILE_NAME, "1200\n870\n");
  for (int16_t value : {int16_t{960}, int16_t{-32436}, int16_t{0}, int16_t{-32768}, int16_t{32767}}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(config_file_save(value));
    char text[8];
    const size_t n = config_format_delay(value, text);
    EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), std::string(text, n));
    EXPECT_EQ(config_file_load(993), std::optional<int16_t>(value));  // reads back unchanged
    EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
  }
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "32767");
}

TEST_F(ConfigFileTest, SaveGivesANewFileTheUsualPermissionsAndKeepsAnOldFilesBits) {
  struct ModeCase {
    const char* name;
    bool exists;
    mode_t old_mode;
    mode_t umask;
    mode_t expected;
  };
  // A new file gets 0666 less the umask bits: 022 gives 0644 and 077 gives 0600. An existing
  // file's bits win over the umask, in both directions.
  const std::vector<ModeCase> cases = {
      {"new, umask 022", false, 0, 022, 0644}, {"new, umask 077", false, 0, 077, 0600},
      {"new, umask 0", false, 0, 0, 0666},     {"old 0600", true, 0600, 022, 0600},
      {"old 0640", true, 0640, 022, 0640},     {"old 0666 beats umask 077", true, 0666, 077, 0666},
      {"old 0604", true, 0604, 022, 0604},     {"old 02640 keeps its set-group-id bit", true, 02640, 022, 02640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(CONFIG_FILE_NAME);
    if (c.exists) {
      write_file_bytes(CONFIG_FILE_NAME, "1200");
      ASSERT_EQ(::chmod(CONFIG_FILE_NAME, c.old_mode), 0);
    }
    // The umask belongs to the whole process. It is put back before the assertion, because a
    // failing ASSERT leaves the test at once and would pass the changed mask on to later tests.
    const mode_t old_mask = ::umask(c.umask);
    const bool saved = config_file_save(960);
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "960");
    EXPECT_EQ(mode_of(CONFIG_FILE_NAME), c.expected);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
  }
}

TEST_F(ConfigFileTest, SaveOverADirectoryFailsAndLeavesNothingBehind) {
  // A file cannot be renamed over a directory, so a temporary file made for the replacement has to
  // be removed again.
  std::filesystem::create_directory(CONFIG_FILE_NAME);
  EXPECT_FALSE(config_file_save(960));
  EXPECT_TRUE(std::filesystem::is_directory(CONFIG_FILE_NAME));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

// ---- Saving as an ordinary user would: permission bits apply ----

struct UserCase {
  const char* name;
  bool file_exists;  // holding "1200"
  mode_t file_mode;
  mode_t dir_mode;
  bool saved;
  const char* contents;  // nullptr: no file afterwards
};

// Replacing a file needs write permission on the directory, while writing into it needs permission
// on the file. The first row is the subtle one: the directory would allow a replacement, yet the
// file's own read-only mode must still be respected.
const std::vector<UserCase> kUserCases = {
    {"a read-only file is left alone", true, 0444, 0755, false, "1200"},
    {"a writable file in a read-only directory is written in place", true, 0640, 0555, true, "960"},
    {"a read-only file in a read-only directory is left alone", true, 0444, 0555, false, "1200"},
    {"no file in a read-only directory: nothing is created", false, 0, 0555, false, nullptr},
    {"a writable file in a writable directory is replaced", true, 0600, 0755, true, "960"},
};

TEST_F(ConfigFileTest, SaveAsAnOrdinaryUser) {
  for (const auto& c : kUserCases) {
    SCOPED_TRACE(c.name);
    ::chmod(dir.path().c_str(), 0755);
    // Removing a file needs a writable directory, and an earlier round may have left it at 0555,
    // so the mode is reset before this.
    std::filesystem::remove(CONFIG_FILE_NAME);
    if (c.file_exists) {
      write_file_bytes(CONFIG_FILE_NAME, "1200");
      ASSERT_EQ(::chmod(CONFIG_FILE_NAME, c.file_mode), 0);
      hand_to_ordinary_user(CONFIG_FILE_NAME);
    }
    hand_to_ordinary_user(dir.path());
    // The directory mode comes last, since under 0555 a test not run as root could no longer
    // create the file.
    ASSERT_EQ(::chmod(dir.path().c_str(), c.dir_mode), 0);

    const int status = run_as_ordinary_user([] { return config_file_save(960) ? 1 : 0; });
    if (status == kDropFailed) GTEST_SKIP() << "could not become an ordinary user";
    EXPECT_EQ(status, c.saved ? 1 : 0);
    if (c.contents) {
      EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), c.contents);
      EXPECT_EQ(mode_of(CONFIG_FILE_NAME), c.file_mode);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});  // no temporary file left
    } else {
      EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
  }
}

// Writing into the file keeps its owner; so the file of another user that we
// may write is written in place, since a replacement could not be given to them.
TEST_F(ConfigFileTest, SomeoneElsesWritableFileIsWrittenInPlaceAndStaysTheirs) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to give the file to another owner";
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  ASSERT_EQ(::chmod(CONFIG_FILE_NAME, 0666), 0);  // root's, writable by all
  // The user owns the directory and could put a new file there, so the file's foreign owner is
  // what calls for writing in place.
  hand_to_ordinary_user(dir.path());
  const int status = run_as_ordinary_user([] { return config_file_save(960) ? 1 : 0; });
  if (status == kDropFailed) GTEST_SKIP() << "could not become an ordinary user";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "960");
  struct stat st {};
  ASSERT_EQ(::stat(CONFIG_FILE_NAME, &st), 0);
  // A replacement made by the child would belong to the ordinary user, so owner 0 shows that the
  // original file is still there.
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

TEST_F(ConfigFileTest, TheReplacementTakesTheOldFilesOwner) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to give the file to another owner";
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  // The save below runs as root, so a new file would belong to root unless it is given to the old
  // owner.
  ASSERT_EQ(::chown(CONFIG_FILE_NAME, kOrdinaryId, kOrdinaryId), 0);
  ASSERT_EQ(::chmod(CONFIG_FILE_NAME, 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(CONFIG_FILE_NAME, &before), 0);
  ASSERT_TRUE(config_file_save(960));
  struct stat after {};
  ASSERT_EQ(::stat(CONFIG_FILE_NAME, &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written into
  EXPECT_EQ(after.st_uid, kOrdinaryId);
  EXPECT_EQ(after.st_gid, kOrdinaryId);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "960");
}

// A file with a second name is written into, so both names see the new value.
TEST_F(ConfigFileTest, AFileWithTwoNamesIsWrittenInPlace) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  // A rename would move just one name to the new file and leave "backup.cfg" with "1200".
  ASSERT_EQ(::link(CONFIG_FILE_NAME, "backup.cfg"), 0);
  ASSERT_TRUE(config_file_save(960));
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "960");
  EXPECT_EQ(read_file_bytes("backup.cfg"), "960");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"backup.cfg", CONFIG_FILE_NAME}));
}

// A write that fails part way (here: the file size limit) leaves the old file,
// instead of falling back to emptying it in place.
TEST_F(ConfigFileTest, AFailedWriteKeepsTheOldContents) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  // The limit is set in a child because it would otherwise bind the rest of the test program. The
  // child leaves through _exit, so it does not run the parent's exit handlers or remove the shared
  // directory.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // "-32436" needs six bytes, so the write breaks off after three. With SIGXFSZ ignored, going
    // over the limit is an error from write and does not kill the child. Had the old file been
    // emptied first, "1200" would be lost.
    const struct rlimit limit = {3, 3};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kDropFailed);
    ::_exit(config_file_save(-32436) ? 1 : 0);
  }
  EXPECT_EQ(wait_status(pid), 0);
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "1200");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

// ---- Symbolic links are written through and stay links ----

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
  std::vector<std::string> dirs;
  std::string target;  // where the value lands, relative to the test directory
  bool target_exists;  // holding "1200" at mode 0640 before
};

// In the chain, "a/first" leads to "../b/second", read from a, and that leads to "real.cfg", read
// from b, which gives "b/real.cfg". Read from the current directory, the last step would end at
// the wrong place. A leading "@" stands for the temporary directory, whose path is not known until
// the test runs.
const std::vector<LinkCase> kLinkCases = {
    {"a link to a file beside it", {{CONFIG_FILE_NAME, "real.cfg"}}, {}, "real.cfg", true},
    {"a relative link into a directory", {{CONFIG_FILE_NAME, "sub/real.cfg"}}, {"sub"}, "sub/real.cfg", true},
    {"a chain, each link read from its own directory",
     {{CONFIG_FILE_NAME, "a/first"}, {"a/first", "../b/second"}, {"b/second", "real.cfg"}},
     {"a", "b"},
     "b/real.cfg",
     true},
    {"an absolute link", {{CONFIG_FILE_NAME, "@/abs/real.cfg"}}, {"abs"}, "abs/real.cfg", true},
    {"a dangling link names the file to create", {{CONFIG_FILE_NAME, "sub/new.cfg"}}, {"sub"}, "sub/new.cfg", false},
};

// Every path under the directory (links not followed), sorted.
std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // The path is cut as text. std::filesystem::relative would resolve links and list a link under
    // its target's name.
    paths.push_back(e.path().lexically_relative(root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(ConfigFileTest, SaveWritesThroughSymbolicLinks) {
  for (const auto& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir here;  // a clean directory per case
    // Directories come first, because some links are created inside them. The links themselves may
    // point to files that do not exist yet.
    for (const auto& d : c.dirs) std::filesystem::create_directory(d);
    for (const auto& [name, to] : c.links) {
      const std::string points_to = to[0] == '@' ? here.path().string() + to.substr(1) : to;
      std::filesystem::create_symlink(points_to, name);
    }
    if (c.target_exists) {
      write_file_bytes(c.target, "1200");
      ASSERT_EQ(::chmod(c.target.c_str(), 0640), 0);
    }
    const auto before = tree(here.path());
    const mode_t old_mask = ::umask(022);
    const bool saved = config_file_save(960);
    ::umask(old_mask);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::is_symlink(CONFIG_FILE_NAME));
    EXPECT_EQ(read_file_bytes(c.target), "960");
    EXPECT_EQ(mode_of(c.target), c.target_exists ? 0640u : 0644u);
    // The one change allowed is the target of a dangling link. Any other new path, such as a
    // temporary file beside the link or the target, breaks the comparison.
    auto expected = before;
    if (!c.target_exists) {
      expected.push_back(c.target);
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(tree(here.path()), expected);  // links unchanged, no temporary file anywhere
  }
}

TEST_F(ConfigFileTest, SaveThroughALinkThatCannotLeadToAFileChangesNothing) {
  // The target fields stay unused here, since no row leads to a file that could be written. The
  // tree taken before the save must match the one after it, so neither the missing directory nor a
  // temporary file may appear.
  const std::vector<LinkCase> cases = {
      {"a loop", {{CONFIG_FILE_NAME, "loop.cfg"}, {"loop.cfg", CONFIG_FILE_NAME}}, {}, "", false},
      {"into a missing directory", {{CONFIG_FILE_NAME, "missing/new.cfg"}}, {}, "", false},
      {"to a directory", {{CONFIG_FILE_NAME, "sub"}}, {"sub"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir here;
    for (const auto& d : c.dirs) std::filesystem::create_directory(d);
    for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, name);
    const auto before = tree(here.path());
    EXPECT_FALSE(config_file_save(960));
    EXPECT_EQ(tree(here.path()), before);
  }
}

}  // namespace
