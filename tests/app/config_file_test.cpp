// The configuration file: the reader over bytes, loading at start-up (with the
// message when the file cannot be opened) and the crash-safe writer.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/program_entry.h"
#include "app/run_state.h"
#include "platform/console/console.h"
#include "tests/support/screen_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "windows/video.h"

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct ReadCase {
  const char* name;
  std::string bytes;
  int16_t expected;
};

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

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ConfigReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReaderTest, WholeFile) {
  EXPECT_EQ(config_read_delay(bytes_of(GetParam().bytes), 993), GetParam().expected);
}

TEST_P(ConfigReaderTest, ByteByByteGivesTheSame) {
  ConfigReader r;
  for (uint8_t b : bytes_of(GetParam().bytes)) config_reader_feed(r, std::span(&b, 1));
  config_reader_finish(r);
  EXPECT_EQ(r.delay_count, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigReaderTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                           std::string n;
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
    char out[8];
    const size_t n = config_format_delay(value, out);
    EXPECT_EQ(std::string(out, n), text);
  }
}

// ---- The file itself, in a directory of its own per test ----

class ConfigFileTest : public MachineTest {
 protected:
  ScopedTempDir dir;
};

TEST_F(ConfigFileTest, NoFileShowsTheMessageAtTheTextPositionAndKeeps993) {
  video_init();
  con_text_colour(14);
  RunState run;
  load_configuration(run);
  EXPECT_EQ(run.delay_count, 993);
  EXPECT_EQ(screen_row_text(0).substr(0, 37), "Can't open input file, is it missing?");
  EXPECT_TRUE(screen_row_attr_is(0, 0x0E, 0, 36));  // in the current colours
  EXPECT_EQ(con_text_row(), 1);                     // its line end moved the text position
  EXPECT_EQ(con_text_col(), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});  // reading creates nothing
}

struct LoadCase {
  const char* name;
  std::string contents;
  int16_t expected;
};

TEST_F(ConfigFileTest, FilesThatOpenGiveTheirValueWithoutAMessage) {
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
    std::filesystem::remove(CONFIG_FILE_NAME);
    if (std::string(c.name) != "none") write_file_bytes(CONFIG_FILE_NAME, c.contents);
    RunState run;
    run.delay_count = 1;  // start-up sets every start value itself
    run.rx_delay_count = 1;
    program_start(run);
    EXPECT_EQ(run.delay_count, c.expected);
    EXPECT_EQ(run.rx_delay_count, 1489);
    EXPECT_EQ(run.sidetone_hz, 30000);
    EXPECT_EQ(run.rx_port, 0);
    EXPECT_EQ(run.rx_port_number, 0);
  }
}

TEST_F(ConfigFileTest, ADirectoryOfThatNameCountsAsMissing) {
  std::filesystem::create_directory(CONFIG_FILE_NAME);
  video_init();
  RunState run;
  load_configuration(run);
  EXPECT_EQ(run.delay_count, 993);
  EXPECT_EQ(screen_row_text(0).substr(0, 37), "Can't open input file, is it missing?");
}

TEST_F(ConfigFileTest, AFifoOfThatNameCountsAsMissingAndDoesNotHang) {
  ASSERT_EQ(::mkfifo(CONFIG_FILE_NAME, 0600), 0);
  EXPECT_EQ(config_file_load(993), std::nullopt);
}

TEST_F(ConfigFileTest, AnUnreadableFileCountsAsMissing) {
  if (running_as_root()) GTEST_SKIP() << "root reads through permission bits";
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  ASSERT_EQ(::chmod(CONFIG_FILE_NAME, 0), 0);
  EXPECT_EQ(config_file_load(993), std::nullopt);
}

TEST_F(ConfigFileTest, ADanglingSymlinkCountsAsMissing) {
  std::filesystem::create_symlink("nowhere.cfg", CONFIG_FILE_NAME);
  EXPECT_EQ(config_file_load(993), std::nullopt);
}

TEST_F(ConfigFileTest, SaveWritesOnlyTheDigitsAndLeavesNoTemporaryFile) {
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

TEST_F(ConfigFileTest, SaveGivesANewFileTheUsualPermissions) {
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(config_file_save(960));
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(CONFIG_FILE_NAME, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ConfigFileTest, SaveOverADirectoryFailsAndLeavesNothingBehind) {
  std::filesystem::create_directory(CONFIG_FILE_NAME);
  EXPECT_FALSE(config_file_save(960));
  EXPECT_TRUE(std::filesystem::is_directory(CONFIG_FILE_NAME));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

TEST_F(ConfigFileTest, SaveInAReadOnlyDirectoryFailsAndKeepsTheOldFile) {
  if (running_as_root()) GTEST_SKIP() << "root writes through permission bits";
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  EXPECT_FALSE(config_file_save(960));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "1200");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

}  // namespace
