// SPDX-License-Identifier: GPL-3.0-or-later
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

// Ptys with modem lines from the shim stand in for adapters: named under
// /dev/serial/by-id and as /dev nodes (the shim points the program's look at
// two directories of the test's, so no real device is opened).
TEST(CommandLineE2E, ListPortsShowsAdaptersByIdFirstThenTheNodesThatAnswer) {
  ShimDevice dev;  // its lines answer for every pty
  ASSERT_TRUE(dev.ok());
  const int second = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(second, 0);
  ASSERT_EQ(grantpt(second), 0);
  ASSERT_EQ(unlockpt(second), 0);
  const std::string second_slave = ptsname(second);

  namespace fs = std::filesystem;
  const fs::path by_id = fs::path(dev.dir) / "by-id";
  const fs::path nodes = fs::path(dev.dir) / "dev";
  fs::create_directory(by_id);
  fs::create_directory(nodes);
  const std::string name = "usb-Test_Keyer_0001-if00-port0";
  fs::create_symlink(dev.slave, by_id / name);
  fs::create_symlink("/nonexistent/ttyUSB9", by_id / "usb-Pulled_Adapter-if00");
  fs::create_symlink(dev.slave, nodes / "ttyUSB7");  // the by-id adapter again: listed once
  fs::create_symlink(second_slave, nodes / "ttyS10");
  fs::create_symlink(second_slave, nodes / "ttyS2");   // listed before ttyS10
  fs::create_symlink("/dev/null", nodes / "ttyS3");    // no modem lines: no UART
  fs::create_symlink("/dev/null", nodes / "ttyACM0");  // nor here
  fs::create_symlink(second_slave, nodes / "tty5");    // not a serial node
  wq_shim_set_inputs(dev.shim, TIOCM_CAR | TIOCM_DSR, TIOCM_CTS | TIOCM_RNG);
  std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", WQ_MODEM_SHIM},
                                                          {"WQ_SHIM_LINES", dev.lines_path},
                                                          {"WQ_SHIM_BY_ID", by_id.string()},
                                                          {"WQ_SHIM_DEV_DIR", nodes.string()},
                                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

  const PipedResult r = run_binary_piped({"--list-ports"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "/dev/serial/by-id/usb-Pulled_Adapter-if00 -> /nonexistent/ttyUSB9  cannot be used: "
            "No such file or directory\n"
            "/dev/serial/by-id/" +
                name + " -> " + dev.slave +
                "  DCD on  CTS off  DSR on  RI off\n"
                "/dev/ttyS2  DCD on  CTS off  DSR on  RI off\n"
                "/dev/ttyS10  DCD on  CTS off  DSR on  RI off\n");
  // Opening raised DTR and RTS; the listing leaves them down.
  EXPECT_FALSE(dev.dtr());
  EXPECT_EQ(dev.lines() & TIOCM_RTS, 0u);

  wq_shim_set_inputs(dev.shim, TIOCM_CTS | TIOCM_RNG, TIOCM_CAR);
  const PipedResult again = run_binary_piped({"--list-ports"}, env);
  EXPECT_NE(again.out.find(dev.slave + "  DCD off  CTS on  DSR on  RI on\n"), std::string::npos) << again.out;
  close(second);
}

TEST(CommandLineE2E, ListPortsWithNoDevicesSaysSo) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  const std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", WQ_MODEM_SHIM},
                                                                {"WQ_SHIM_LINES", dev.lines_path},
                                                                {"WQ_SHIM_BY_ID", dev.dir + "/missing"},
                                                                {"WQ_SHIM_DEV_DIR", dev.dir},
                                                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const PipedResult r = run_binary_piped({"--list-ports"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no serial devices found\n");
}

}  // namespace
