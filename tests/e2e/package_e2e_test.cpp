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
  EXPECT_NE(info.output.find("libsdl2"), std::string::npos) << "shared-library dependencies missing: " << info.output;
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
  expect_starts(root / "usr/bin/wavequiver", "linux");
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

}  // namespace
