// SPDX-License-Identifier: GPL-3.0-or-later
// The file service: what each kind of name gives a reader under each policy,
// the size cap, and a write that the kernel takes in pieces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/file/host_file.h"
#include "tests/support/temp_dir.h"

namespace {

// One row of the table. An error of nullopt means the read must succeed; contents is what the
// output string must hold afterwards, so rows that fail expect it empty.
struct ReadCase {
  const char* what;
  const char* name;
  FileKinds kinds;
  std::optional<std::string> error;  // nullopt: read whole
  std::string contents;
};

TEST(HostFile, EachKindOfNameUnderEachPolicy) {
  ScopedTempDir dir;
  write_file_bytes("plain", "abc");
  write_file_bytes("empty", "");
  std::filesystem::create_directory("folder");
  // An ASSERT, because the two FIFO rows below mean nothing if the FIFO was not made.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_symlink("plain", "link");
  // The folder, the FIFO and the device each appear under both policies, since the policy decides
  // the outcome: the folder only changes its message, while the other two go from refused to an
  // empty read. The FIFO with no writer must come back at once, where a plain blocking open for
  // reading would wait for a writer.
  const ReadCase cases[] = {
      {"a regular file", "plain", FileKinds::regular_only, std::nullopt, "abc"},
      {"an empty file", "empty", FileKinds::regular_only, std::nullopt, ""},
      {"a link to a file", "link", FileKinds::regular_only, std::nullopt, "abc"},
      {"a missing name", "missing", FileKinds::any_but_directory, "cannot open it: No such file or directory", ""},
      {"a directory", "folder", FileKinds::any_but_directory, "is a directory", ""},
      {"a directory", "folder", FileKinds::regular_only, "is not a regular file", ""},
      {"a FIFO", "fifo", FileKinds::regular_only, "is not a regular file", ""},
      {"a FIFO nobody writes", "fifo", FileKinds::any_but_directory, std::nullopt, ""},
      {"a device", "/dev/null", FileKinds::regular_only, "is not a regular file", ""},
      {"a device", "/dev/null", FileKinds::any_but_directory, std::nullopt, ""},
  };
  for (const ReadCase& c : cases) {
    // A value left from before, so a read that fails or finds nothing must be seen to clear it.
    std::string out = "stale";
    EXPECT_EQ(read_file(c.name, 1 << 20, c.kinds, out), c.error) << c.what;
    EXPECT_EQ(out, c.contents) << c.what;
  }
}

TEST(HostFile, TheCapCountsEveryByte) {
  ScopedTempDir dir;
  const size_t cap = 1 << 20;
  write_file_bytes("at_cap", std::string(cap, 'x'));
  // One byte past the cap: 1048577 against 1048576, which itself still fits.
  write_file_bytes("over_cap", std::string(cap + 1, 'x'));
  std::string out;
  EXPECT_EQ(read_file("at_cap", cap, FileKinds::regular_only, out), std::nullopt);
  EXPECT_EQ(out.size(), cap);
  EXPECT_EQ(read_file("over_cap", cap, FileKinds::regular_only, out), "is larger than 1 MiB");
  // The string still held the whole at_cap file, so being empty shows that the refusal cleared it.
  EXPECT_TRUE(out.empty());
}

TEST(HostFile, WriteAllGoesOnAfterPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Far more than a pipe holds at once: the write is taken in pieces as the
  // reader drains it.
  const std::string data(1 << 20, 'w');
  std::string got;
  // The reader has to run alongside the write: with nobody draining the pipe, a blocking write of
  // 1 MiB would never finish.
  std::thread reader([&] {
    char buf[4096];
    // A read gives 0 only once the write end is closed, so the close of fds[1] must come before
    // the join or the join would hang.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  // An EXPECT, not an ASSERT: returning here would destroy a thread that is still joinable, which
  // ends the process.
  EXPECT_TRUE(write_all(fds[1], data.data(), data.size()));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, data);
  EXPECT_FALSE(write_all(fds[1], "x", 1)) << "a closed descriptor";
}

}  // namespace
