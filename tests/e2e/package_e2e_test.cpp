// SPDX-License-Identifier: GPL-3.0-or-later
// Installable: cmake --install puts the program and its manual page, CPack
// builds a .deb with what Debian asks of one (copyright, changelog, the manual
// page compressed, a real maintainer), the program unpacked from it starts on
// the Linux console's terminal type, the release binary is hardened, and the
// manual page renders without warnings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

#ifndef WQ_VERSION
#define WQ_VERSION ""
#endif
#ifndef WQ_HARDENED
#define WQ_HARDENED 0
#endif

namespace fs = std::filesystem;

namespace {

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command; with merge, its standard error joins the output.
CommandResult run(const std::string& command, bool merge = true) {
  CommandResult r;
  FILE* p = popen((merge ? command + " 2>&1" : command).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

bool have(const std::string& tool) { return run("command -v " + tool).status == 0; }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class PackageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/wq_pkg_XXXXXX";
    tmp = mkdtemp(dir_template);
    build_dir = fs::path(WQ_BINARY).parent_path();
  }
  void TearDown() override { fs::remove_all(tmp); }

  // Starts the program at path in the pty and waits for the start screen.
  static void expect_starts(const std::string& path, const std::string& term = "xterm-256color") {
    TermSession::Options o;
    o.binary = path;
    o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"TERM", term}};
    TermSession s(o);
    EXPECT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
    s.send_signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  }

  fs::path tmp, build_dir;
};

TEST_F(PackageE2E, InstallPutsTheProgramAndTheManualPage) {
  const fs::path prefix = tmp / "prefix";
  const CommandResult r = run("cmake --install " + quoted(build_dir) + " --prefix " + quoted(prefix));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(prefix / "bin/wavequiver"));
  EXPECT_TRUE(fs::exists(prefix / "share/man/man1/wavequiver.1.gz"));
  expect_starts(prefix / "bin/wavequiver");
}

TEST_F(PackageE2E, TheDebBuildsAndTheProgramInItStarts) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  const CommandResult pack =
      run("cpack -G DEB -B " + quoted(tmp / "out") + " --config " + quoted(build_dir / "CPackConfig.cmake"));
  ASSERT_EQ(pack.status, 0) << pack.output;
  fs::path deb;
  for (const auto& e : fs::directory_iterator(tmp / "out"))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << pack.output;

  const CommandResult info = run("dpkg-deb -f " + quoted(deb) + " Package Version Depends Maintainer");
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Package: wavequiver"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find(std::string("Version: ") + WQ_VERSION + "\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("libportaudio2"), std::string::npos) << "shared-library dependencies missing: " << info.output;
  EXPECT_EQ(info.output.find("libsdl2"), std::string::npos) << "a desktop's media library: " << info.output;
  EXPECT_NE(info.output.find("libsndfile1"), std::string::npos) << "the recordings' reader missing: " << info.output;
  const size_t maintainer = info.output.find("Maintainer: ");
  ASSERT_NE(maintainer, std::string::npos) << info.output;
  const std::string address = info.output.substr(maintainer, info.output.find('\n', maintainer) - maintainer);
  EXPECT_NE(address.find('<'), std::string::npos) << address;
  EXPECT_NE(address.find('@'), std::string::npos) << address;
  EXPECT_EQ(address.find("localhost"), std::string::npos) << address;

  const fs::path root = tmp / "root";
  const CommandResult x = run("dpkg-deb -x " + quoted(deb) + " " + quoted(root));
  ASSERT_EQ(x.status, 0) << x.output;
  const fs::path doc = root / "usr/share/doc/wavequiver";

  // The manual page only compressed, and it is the one in the tree.
  EXPECT_FALSE(fs::exists(root / "usr/share/man/man1/wavequiver.1"));
  const CommandResult man = run("gzip -dc " + quoted(root / "usr/share/man/man1/wavequiver.1.gz") + " | cmp - " +
                                quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1"));
  EXPECT_EQ(man.status, 0) << man.output;

  // The changelog compressed, its latest entry this version.
  const CommandResult changelog = run("gzip -dc " + quoted(doc / "changelog.gz"));
  EXPECT_EQ(changelog.status, 0) << changelog.output;
  EXPECT_TRUE(changelog.output.starts_with(std::string("wavequiver (") + WQ_VERSION + ") ")) << changelog.output;
  EXPECT_NE(changelog.output.find("\n -- "), std::string::npos) << "no trailer line";

  // Copyright in Debian's machine-readable format, GPL-3.0-or-later.
  const CommandResult copyright = run("cat " + quoted(doc / "copyright"));
  EXPECT_TRUE(
      copyright.output.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright.output;
  for (const char* field : {"\nFiles: *\n", "\nLicense: GPL-3+\n", "/usr/share/common-licenses/GPL-3"}) {
    EXPECT_NE(copyright.output.find(field), std::string::npos) << field;
  }

  for (const char* example : {"cq.msg", "cqdx.msg", "equipmnt.msg", "qth.msg", "message1.msg", "message2.msg"}) {
    EXPECT_TRUE(fs::exists(doc / "examples" / example)) << example;
  }

  // The README for who installed the package, not the developers': short
  // enough for Debian to leave it uncompressed, and where the examples are.
  const CommandResult readme =
      run("cmp " + quoted(doc / "README.md") + " " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/README.installed.md"));
  EXPECT_EQ(readme.status, 0) << readme.output;
  EXPECT_LE(fs::file_size(doc / "README.md"), 4096u);
  EXPECT_EQ(run("grep -c scripts/ " + quoted(doc / "README.md")).output, "0\n") << "the developers' commands";
  EXPECT_NE(run("cat " + quoted(doc / "README.md")).output.find("/usr/share/doc/wavequiver/examples/"),
            std::string::npos);

  // Stripped, the compilers' notes in .comment included.
  if (have("readelf")) {
    const CommandResult sections = run("readelf -S " + quoted(root / "usr/bin/wavequiver"));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_NE(sections.output.find(".text"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(".comment"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(".debug"), std::string::npos) << sections.output;
  }
  expect_starts(root / "usr/bin/wavequiver", "linux");
}

// Two package builds from one tree give the same bytes, whenever the files
// in the build were made: every time in the package is the last commit's.
TEST_F(PackageE2E, TwoPackageBuildsFromOneTreeAreTheSameBytes) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "git"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  const CommandResult commit = run("git -C " + quoted(WQ_SOURCE_DIR) + " log -1 --format=%ct", false);
  if (commit.status != 0) GTEST_SKIP() << "the source tree is not a git checkout";
  std::vector<fs::path> debs;
  for (const char* out : {"first", "second"}) {
    // Between the two, the build's files are made anew, as by another build.
    if (!debs.empty()) {
      const CommandResult touched =
          run("touch " + quoted(WQ_BINARY) + " " + quoted(build_dir / "doc") + "/*.gz", false);
      ASSERT_EQ(touched.status, 0) << touched.output;
    }
    const CommandResult pack = run("env -u SOURCE_DATE_EPOCH cpack -G DEB -B " + quoted(tmp / out) + " --config " +
                                   quoted(build_dir / "CPackConfig.cmake"));
    ASSERT_EQ(pack.status, 0) << pack.output;
    for (const auto& e : fs::directory_iterator(tmp / out))
      if (e.path().extension() == ".deb") debs.push_back(e.path());
    ASSERT_EQ(debs.size(), out == std::string("first") ? 1u : 2u) << pack.output;
  }
  const CommandResult same = run("cmp " + quoted(debs[0]) + " " + quoted(debs[1]));
  EXPECT_EQ(same.status, 0) << same.output;

  // Each file's time is the commit's.
  const CommandResult when = run("date -u -d @" + commit.output.substr(0, commit.output.find('\n')) + " '+%F %T'");
  const CommandResult listing =
      run("dpkg-deb --fsys-tarfile " + quoted(debs[0]) + " | TZ=UTC tar -tv --full-time --utc", false);
  ASSERT_EQ(listing.status, 0) << listing.output;
  const std::string stamp = when.output.substr(0, when.output.find('\n'));
  size_t entries = 0;
  for (size_t at = 0; at < listing.output.size();) {
    const size_t end = listing.output.find('\n', at);
    const std::string line = listing.output.substr(at, end - at);
    at = end == std::string::npos ? listing.output.size() : end + 1;
    if (line.empty()) continue;
    ++entries;
    EXPECT_NE(line.find(stamp), std::string::npos) << line << " is not dated " << stamp;
  }
  EXPECT_GT(entries, 5u);
}

// The release build carries Debian's hardening: a position-independent
// executable, full relro with BIND_NOW, the stack protector and FORTIFY's
// checked functions.
TEST_F(PackageE2E, TheReleaseBinaryIsHardened) {
  if (!WQ_HARDENED) GTEST_SKIP() << "not a release build with the hardening flags";
  if (!have("readelf")) GTEST_SKIP() << "readelf is not installed";
  const CommandResult header = run("readelf -hld " + quoted(WQ_BINARY));
  ASSERT_EQ(header.status, 0) << header.output;
  EXPECT_NE(header.output.find("DYN (Position-Independent Executable file)"), std::string::npos);
  EXPECT_NE(header.output.find("GNU_RELRO"), std::string::npos);
  EXPECT_NE(header.output.find("BIND_NOW"), std::string::npos);
  const CommandResult symbols = run("nm -D " + quoted(WQ_BINARY));
  EXPECT_NE(symbols.output.find("__stack_chk_fail"), std::string::npos);
  EXPECT_NE(symbols.output.find("_chk@"), std::string::npos) << "no FORTIFY-checked function";
}

TEST_F(PackageE2E, TheManualPageRendersWithoutWarnings) {
  if (!have("man")) GTEST_SKIP() << "man is not installed";
  const CommandResult r = run(
      "MANWIDTH=80 man --warnings -l " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1") + " 2>&1 >/dev/null",
      false);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "") << "warnings from man";
  const CommandResult text = run("MANWIDTH=80 man -l " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1"));
  EXPECT_NE(text.output.find("WAVEQUIVER_COM1"), std::string::npos) << text.output;
}

// EXIT STATUS names every option the usage line offers, as the program
// itself prints it.
TEST_F(PackageE2E, TheManualPagesExitStatusNamesEveryOption) {
  if (!have("man")) GTEST_SKIP() << "man is not installed";
  const CommandResult usage = run(quoted(WQ_BINARY) + " --no-such-option", true);
  const size_t open = usage.output.find("usage: wavequiver [");
  ASSERT_NE(open, std::string::npos) << usage.output;
  // The options: each after the bracket or a bar (what follows one is its value).
  std::vector<std::string> options;
  for (size_t at = usage.output.find("--", open); at != std::string::npos; at = usage.output.find("--", at + 2)) {
    const char before = usage.output[at - 1] == ' ' ? usage.output[at - 2] : usage.output[at - 1];
    if (before != '[' && before != '|') continue;
    options.push_back(usage.output.substr(at, usage.output.find_first_of(" ]|", at) - at));
  }
  ASSERT_GE(options.size(), 5u) << usage.output;
  const CommandResult text =
      run("MANWIDTH=200 man -l " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1"), false);
  const size_t from = text.output.find("\nEXIT STATUS\n");
  ASSERT_NE(from, std::string::npos) << text.output;
  const std::string section = text.output.substr(from, text.output.find("\nEXAMPLES\n", from) - from);
  for (const std::string& option : options) EXPECT_NE(section.find(option), std::string::npos) << option;
}

}  // namespace
