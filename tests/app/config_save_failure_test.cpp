// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration's save when the new bytes cannot all be written: the old
// "wavequiv.cfg" stands, nothing is left beside it and the figures are on the
// screen. Each case runs the calibration in a child process (as an ordinary
// user, so a read-only directory binds under root too) and looks at the
// directory from the parent.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/calibration.h"
#include "app/config_file.h"
#include "app/run_state.h"
#include "platform/process/process.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/screen_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"

namespace {

// Where the file lives: a replacement can be put in its place, or only the
// file itself can be written (its directory is read-only, or it has two names).
enum class Place { plain, read_only_dir, hard_linked };
// Why the new bytes do not fit.
enum class Fault { size_limit, full_disk };

struct SaveFailureCase {
  const char* name;
  Place place;
  Fault fault;
  const char* contents_after;  // what "wavequiv.cfg" holds afterwards
};

// A 900 ms tone from 993 gives -32436: six bytes, more than the four of the old
// "1200" and more than the file-size limit. On a full disk the file written in
// place still takes the new text, which fits in the block the old text holds;
// the replacement needs a block of its own, which there is not.
const std::vector<SaveFailureCase> kCases = {
    {"plain, file-size limit", Place::plain, Fault::size_limit, "1200"},
    {"read-only directory, file-size limit", Place::read_only_dir, Fault::size_limit, "1200"},
    {"hard-linked, file-size limit", Place::hard_linked, Fault::size_limit, "1200"},
    {"plain, full disk", Place::plain, Fault::full_disk, "1200"},
    {"read-only directory, full disk", Place::read_only_dir, Fault::full_disk, "-32436"},
    {"hard-linked, full disk", Place::hard_linked, Fault::full_disk, "-32436"},
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

constexpr rlim_t kSizeLimit = 4;  // bytes: the old text fits, the new does not
constexpr const char* kFiller = "filler";
constexpr const char* kSecondName = "backup.cfg";
constexpr int kFiguresShown = 10;
constexpr int kFiguresMissing = 11;

// A small tmpfs mounted on a fresh directory and made the current directory,
// unmounted at the end. mounted() is false (with the reason) where mounting is
// not allowed.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::filesystem::path& where) : point_(where / "fs") {
    std::filesystem::create_directory(point_);
    if (::mount("tmpfs", point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(point_);
  }
  ~SmallTmpfs() {
    if (!mounted_) return;
    std::filesystem::current_path(previous_);
    ::umount2(point_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return point_; }

 private:
  std::filesystem::path point_;
  std::filesystem::path previous_;
  bool mounted_ = false;
  std::string reason_;
};

// Writes a file until the file system has no block left.
void fill_file_system(const char* name) {
  std::ofstream out(name, std::ios::binary);
  const std::string block(4096, 'x');
  for (int i = 0; i < 1024 && out; ++i)
    out.write(block.data(), static_cast<std::streamsize>(block.size())) << std::flush;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ConfigSaveFailureTest : public WindowsTest, public ::testing::WithParamInterface<SaveFailureCase> {
 protected:
  ScopedTempDir dir;
};

TEST_P(ConfigSaveFailureTest, OldValueKeptNothingLeftFiguresShown) {
  const SaveFailureCase& c = GetParam();
  std::optional<SmallTmpfs> disk;
  std::filesystem::path here = dir.path();
  if (c.fault == Fault::full_disk) {
    if (!running_as_root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    disk.emplace(dir.path());
    if (!disk->mounted()) GTEST_SKIP() << disk->reason();
    here = disk->path();
  }
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  std::vector<std::string> expected_names = {CONFIG_FILE_NAME};
  if (c.place == Place::hard_linked) {
    ASSERT_EQ(::link(CONFIG_FILE_NAME, kSecondName), 0);
    expected_names.insert(expected_names.begin(), kSecondName);
  }
  if (c.fault == Fault::full_disk) {
    fill_file_system(kFiller);
    expected_names.insert(expected_names.begin(), kFiller);
  }
  hand_to_ordinary_user(dir.path());
  hand_to_ordinary_user(here);
  hand_to_ordinary_user(CONFIG_FILE_NAME);
  ASSERT_EQ(::chmod(here.c_str(), c.place == Place::read_only_dir ? 0555 : 0755), 0);

  MachineSettings s = test_settings();
  s.pass_ns = 900.0 * 1e6 / (30000.0 * 993);  // the tone takes 900 ms
  boot(s);
  video_init();
  const Fault fault = c.fault;
  const int status = run_as_ordinary_user([fault] {
    if (fault == Fault::size_limit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {kSizeLimit, kSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kDropFailed;
    }
    RunState run;
    run.delay_count = 993;
    try {
      timing_calibration(run);
    } catch (const ProgramExit&) {
    }
    const bool shown = screen_row_text(17).rfind("Proper delay value for this computer is --> -32436", 0) == 0 &&
                       screen_row_text(12).rfind("Timing is 3.000000 Percent Accurate", 0) == 0;
    return shown ? kFiguresShown : kFiguresMissing;
  });
  ::chmod(here.c_str(), 0755);
  if (status == kDropFailed) GTEST_SKIP() << "could not become an ordinary user or set the limit";
  EXPECT_EQ(status, kFiguresShown);
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), c.contents_after);
  if (c.place == Place::hard_linked) {
    EXPECT_EQ(read_file_bytes(kSecondName), c.contents_after);
  }
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(names_in(here), expected_names) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigSaveFailureTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

}  // namespace
