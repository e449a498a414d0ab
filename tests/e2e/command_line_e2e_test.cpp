// The conventional command line of the real binary: --help, --version and
// --list-ports answer on standard output and exit 0 without a terminal; any
// other argument gets one line of usage on standard error and status 2; a
// WAVEQUIVER_ variable that is no setting stops it before the screen is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/piped_run.h"
#include "tests/e2e/shim_lines.h"

#ifndef WQ_VERSION
#define WQ_VERSION ""
#endif

namespace {

size_t count(const std::string& s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

TEST(CommandLineE2E, HelpNamesTheKeysTheSettingsAndTheFilesAndExits0) {
  const PipedResult r = run_binary_piped({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.starts_with("usage: wavequiver [--help | --version | --list-ports")) << r.out;
  for (const char* text : {"--list-ports", "Keys:", "calibration", "Up/Down and Enter", "WAVEQUIVER_COM4",
                           "WAVEQUIVER_SIDETONE", "wavequiv.cfg", "cq.msg", "/usr/share/doc/wavequiver/examples"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(CommandLineE2E, VersionIsOneLineAndExits0) {
  const PipedResult r = run_binary_piped({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("wavequiver ") + WQ_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

TEST(CommandLineE2E, AnyOtherArgumentGetsOneLineOfUsageAndStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"cq"}, {"-h"}, {"--helpx"}, {"--help=yes"}, {"--version", "extra"}, {"--help", "--version"}, {""}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const PipedResult r = run_binary_piped(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("wavequiver: ")) << r.err;
    EXPECT_NE(r.err.find("usage: wavequiver [--help"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, '\n'), 1u) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
  }
}

TEST(CommandLineE2E, AMisspeltSettingIsNamedBeforeTheScreenIsTaken) {
  for (const char* name : {"WAVEQUIVER_COM5", "WAVEQUIVER_SIDETONES", "WAVEQUIVER_"}) {
    SCOPED_TRACE(name);
    TermSession::Options o;
    o.env = {{name, "1"}, {"WAVEQUIVER_AUDIO", "none"}};
    TermSession s(o);
    ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
    s.pump();
    const std::string& raw = s.raw_output();
    EXPECT_TRUE(raw.starts_with(std::string("wavequiver: ") + name + " is not a setting")) << raw;
    for (const char* known : {"WAVEQUIVER_COM1", "WAVEQUIVER_COM4", "WAVEQUIVER_RX", "WAVEQUIVER_SIDETONE"}) {
      EXPECT_NE(raw.find(known), std::string::npos) << known;
    }
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
    EXPECT_EQ(count(raw, '\n'), 1u) << raw;
  }
}

TEST(CommandLineE2E, AKnownSettingAloneStillStartsTheProgram) {
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_COM2", "none"}, {"NOT_WAVEQUIVER_X", "1"}};
  TermSession s(o);
  EXPECT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.send_signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// A pty with modem lines from the shim, named under /dev/serial/by-id (the
// shim points the program's look there at a directory of the test's).
TEST(CommandLineE2E, ListPortsShowsAnAdapterByIdWithItsLines) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  const std::filesystem::path by_id = std::filesystem::path(dev.dir) / "by-id";
  std::filesystem::create_directory(by_id);
  const std::string name = "usb-Test_Keyer_0001-if00-port0";
  std::filesystem::create_symlink(dev.slave, by_id / name);
  std::filesystem::create_symlink("/nonexistent/ttyUSB9", by_id / "usb-Pulled_Adapter-if00");
  wq_shim_set_inputs(dev.shim, TIOCM_CAR | TIOCM_DSR, TIOCM_CTS | TIOCM_RNG);
  wq_shim_set_inputs(dev.shim, 0, 0);
  auto env = dev.env();
  env.emplace_back("WQ_SHIM_BY_ID", by_id.string());

  const PipedResult r = run_binary_piped({"--list-ports"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string expected_first = "/dev/serial/by-id/usb-Pulled_Adapter-if00 -> /nonexistent/ttyUSB9  cannot be used";
  EXPECT_TRUE(r.out.starts_with(expected_first)) << r.out;
  const std::string adapter = "/dev/serial/by-id/" + name + " -> " + dev.slave + "  DCD on  CTS off  DSR on  RI off\n";
  EXPECT_NE(r.out.find(adapter), std::string::npos) << r.out;
  // Opening raised DTR and RTS; the listing leaves them down.
  EXPECT_FALSE(dev.dtr());
  EXPECT_EQ(dev.lines() & TIOCM_RTS, 0u);
  // The by-id names come first, before any /dev/tty* node.
  const size_t first_node = r.out.find("\n/dev/tty");
  if (first_node != std::string::npos) {
    EXPECT_GT(first_node, r.out.find(adapter)) << r.out;
  }

  wq_shim_set_inputs(dev.shim, TIOCM_CTS | TIOCM_RNG, TIOCM_CAR);
  const PipedResult again = run_binary_piped({"--list-ports"}, env);
  EXPECT_NE(again.out.find(dev.slave + "  DCD off  CTS on  DSR on  RI on\n"), std::string::npos) << again.out;
}

}  // namespace
