// Installable: cmake --install puts the program and its manual page, CPack
// builds a .deb, the program unpacked from it starts, and the manual page
// renders without warnings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"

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
  static void expect_starts(const std::string& path) {
    TermSession::Options o;
    o.binary = path;
    o.env = {{"WAVEQUIVER_AUDIO", "none"}};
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
  EXPECT_TRUE(fs::exists(prefix / "share/man/man1/wavequiver.1"));
  expect_starts(prefix / "bin/wavequiver");
}

TEST_F(PackageE2E, TheDebBuildsAndTheProgramInItStarts) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  const CommandResult pack = run("cpack -G DEB -B " + quoted(tmp / "out") + " --config " + quoted(build_dir / "CPackConfig.cmake"));
  ASSERT_EQ(pack.status, 0) << pack.output;
  fs::path deb;
  for (const auto& e : fs::directory_iterator(tmp / "out"))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << pack.output;

  const CommandResult info = run("dpkg-deb -f " + quoted(deb) + " Package Depends");
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("Package: wavequiver"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("libsdl2"), std::string::npos) << "shared-library dependencies missing: " << info.output;

  const fs::path root = tmp / "root";
  const CommandResult x = run("dpkg-deb -x " + quoted(deb) + " " + quoted(root));
  ASSERT_EQ(x.status, 0) << x.output;
  ASSERT_TRUE(fs::exists(root / "usr/share/man/man1/wavequiver.1"));
  expect_starts(root / "usr/bin/wavequiver");
}

TEST_F(PackageE2E, TheManualPageRendersWithoutWarnings) {
  if (!have("man")) GTEST_SKIP() << "man is not installed";
  const CommandResult r = run("MANWIDTH=80 man --warnings -l " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1") +
                    " 2>&1 >/dev/null", false);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "") << "warnings from man";
  const CommandResult text = run("MANWIDTH=80 man -l " + quoted(std::string(WQ_SOURCE_DIR) + "/docs/wavequiver.1"));
  EXPECT_NE(text.output.find("WAVEQUIVER_COM1"), std::string::npos) << text.output;
}

}  // namespace
