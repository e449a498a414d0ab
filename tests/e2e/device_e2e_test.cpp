// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary on a host serial device (a pty given modem lines by the
// shim): Morse keyed on the device's carrier is decoded; the device pulled
// away during the run leaves the program going on, reading a quiet line, and
// one line after it ends; a device that cannot be opened stops it at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"
#include "tests/support/modem_shim/shim_keyer.h"

namespace {

// Threads the process has now (its watcher ends once it has seen a loss).
size_t thread_count(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

std::string receive_window_text(const TermSession& s) {
  std::string text;
  for (int row = 4; row <= 12; ++row) text += s.row_text(row);
  return text;
}

// The program with the device as COM4, nothing else making sound or signal.
TermSession::Options keying_on(const ShimDevice& dev) {
  TermSession::Options o;
  o.env = dev.env();
  o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_RX", "idle"}, {"WAVEQUIVER_COM4", dev.slave}});
  return o;
}

// From the start screen into transceive mode.
void enter_transceive(TermSession& s) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_screen_text("Speed = 25")) << s.screen_dump();
}

// The lost-device line came once, after the terminal was restored (unless the
// caller does not ask for that), with its reason.
void expect_told_once(const TermSession& s, const std::string& note, const std::string& reason, bool after_restore) {
  const std::string& raw = s.raw_output();
  const size_t at = raw.find(note);
  ASSERT_NE(at, std::string::npos) << raw.substr(raw.size() > 300 ? raw.size() - 300 : 0);
  EXPECT_EQ(raw.find(note, at + 1), std::string::npos) << "told more than once";
  if (after_restore) {
    EXPECT_GT(at, raw.rfind("\x1b[?25h")) << "the note came before the terminal was restored";
  }
  EXPECT_NE(raw.find(reason, at), std::string::npos);
}

std::string lost_note(int com, const ShimDevice& dev) {
  return "wavequiver: WAVEQUIVER_COM" + std::to_string(com) + "=" + dev.slave + " was lost at ";
}

TEST(DeviceE2E, DecodesTheCarrierThenGoesOnWhenTheDeviceIsPulledAndSaysSoAfterExit) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession::Options o;
  o.env = dev.env();
  o.env.insert(o.env.end(), {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_COM1", dev.slave}});
  TermSession s(o);
  ASSERT_NO_FATAL_FAILURE(start_on_port(s, 1));
  s.type("[");  // back to receiving, from COM1: the device

  // 25 wpm on the carrier: the receiver's unit (144 ticks) fits it.
  std::thread keyer([&] { shim_key_carrier(dev.shim, "-.-./--.-", std::chrono::milliseconds(48)); });  // CQ
  const bool decoded =
      s.wait_for([](const TermSession& t) { return receive_window_text(t).find("CQ") != std::string::npos; });
  keyer.join();
  ASSERT_TRUE(decoded) << s.screen_dump();

  // Carrier up, then the adapter is pulled 20 ms later: too short for a dit,
  // unless the host held this thread up past a quarter of one (12 ms) more.
  const auto raised = std::chrono::steady_clock::now();
  wq_shim_set_inputs(dev.shim, TIOCM_CAR, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  wq_shim_fail(dev.shim, EIO);
  const bool held_up = std::chrono::steady_clock::now() - raised > std::chrono::milliseconds(32);
  s.type("e");  // the program goes on: keyed on the simulated interface and echoed
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    for (int row = 15; row <= 23; ++row)
      if (t.row_text(row).starts_with("║E ")) return true;
    return false;
  })) << s.screen_dump();
  // Receiving again: the lost line reads quiet, so blanks come and nothing else.
  s.type("[");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return t.cursor_row() >= 4 && t.cursor_row() <= 12 && t.cursor_col() >= 5;
  })) << s.screen_dump();
  std::string seen;
  for (int row = 4; row <= 12; ++row)
    for (int col = 1; col <= 78; ++col)
      if (s.cell(row, col).glyph != " ") seen += s.cell(row, col).glyph;
  // (A carrier held up longer is a dit before the loss: then it shows as E.)
  if (held_up && seen == "CQE") seen = "CQ";
  EXPECT_EQ(seen, "CQ") << s.screen_dump();
  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();

  expect_told_once(s, lost_note(1, dev), "Input/output error; its lines read quiet from then on", true);
}

// The line after exit about a lost device comes after a death by signal too,
// once the terminal is back.
TEST(DeviceE2E, TheLostDeviceLineIsPrintedWhenASignalEndsTheProgram) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession s(keying_on(dev));
  ASSERT_NO_FATAL_FAILURE(enter_transceive(s));
  wq_shim_fail(dev.shim, EIO);  // the adapter is pulled
  s.type("e");                  // keying finds it gone and goes on
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    for (int row = 15; row <= 23; ++row)
      if (t.row_text(row).starts_with("║E ")) return true;
    return false;
  })) << s.screen_dump();
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();
  s.pump();
  expect_told_once(s, lost_note(4, dev), "Input/output error; its lines read quiet from then on\r\n", true);
}

// The program takes the loss in first (a key-down fails while the lines still
// read), its watcher sees it only afterwards: the line is told once all the same.
TEST(DeviceE2E, ALossTheProgramToldBeforeItsWatcherSawItIsToldOnceWhenASignalEndsTheProgram) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession s(keying_on(dev));
  ASSERT_NO_FATAL_FAILURE(enter_transceive(s));
  const size_t threads = thread_count(s.pid());
  wq_shim_store(&dev.shim->write_fail_errno, EIO);
  s.type("e");
  ASSERT_TRUE(poll_until([&] { return wq_shim_load(&dev.shim->failed_count) > 0; }, [&] { s.pump(); }));
  wq_shim_fail(dev.shim, EIO);  // now the reads fail too, and the watcher ends
  ASSERT_TRUE(poll_until([&] { return thread_count(s.pid()) < threads; }, [&] { s.pump(); }))
      << "the watcher never saw the loss";
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();
  s.pump();
  expect_told_once(s, lost_note(4, dev), "Input/output error; its lines read quiet from then on\r\n", false);
}

// Pulled while only its watcher looks at it (the key idle, no port read):
// the line still comes after a death by signal.
TEST(DeviceE2E, ALossOnlyTheWatcherSawIsToldWhenASignalEndsTheProgram) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession s(keying_on(dev));
  ASSERT_NO_FATAL_FAILURE(enter_transceive(s));
  wq_shim_fail(dev.shim, ENXIO);
  ASSERT_TRUE(poll_until([&] { return wq_shim_load(&dev.shim->failed_count) > 0; }, [&] { s.pump(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the watcher has told what it saw
  s.send_signal(SIGTERM);
  ASSERT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();
  s.pump();
  expect_told_once(s, lost_note(4, dev), "No such device or address; its lines read quiet from then on", true);
}

// Root passes the exclusive open; the device's lock stops the second program
// before it touches the lines the first is keying.
TEST(DeviceE2E, ASecondInstanceOnTheSameDeviceStopsWithOneLineAndLeavesTheKeyAlone) {
  ShimDevice dev;
  ASSERT_TRUE(dev.ok());
  TermSession::Options o;
  o.env = dev.keying_env();
  TermSession first(o);
  ASSERT_NO_FATAL_FAILURE(start_on_port_at(first, 1, 5));
  first.type("tttt");  // four dahs of 720 ms
  ASSERT_TRUE(poll_until([&] { return dev.dtr(); }, [&] { first.pump(); })) << first.screen_dump();
  const uint32_t changes_before = wq_shim_load(&dev.shim->out_count);

  TermSession second(o);
  ASSERT_EQ(second.wait_exit(), 1) << second.screen_dump();
  second.pump();
  EXPECT_EQ(second.raw_output().rfind("wavequiver: WAVEQUIVER_COM4=" + dev.slave +
                                          ": device in use (another Wavequiver or another program holds its lock); ",
                                      0),
            0u)
      << second.raw_output();
  EXPECT_EQ(second.raw_output().find('\x1b'), std::string::npos) << "the screen was taken";
  // The second drove no line on its way in or out: every change since is one
  // of the first program's dahs or gaps (at 5 wpm none shorter than 240 ms),
  // the key going up and down by turns.
  const uint32_t changes_after = wq_shim_load(&dev.shim->out_count);
  ASSERT_LE(changes_after, static_cast<uint32_t>(WQ_SHIM_LOG));
  for (uint32_t i = changes_before; i < changes_after; ++i) {
    const wq_shim_change& c = dev.shim->out_log[i];
    const wq_shim_change& previous = dev.shim->out_log[i - 1];
    EXPECT_GE(c.mono_ns - previous.mono_ns, 200'000'000) << "change " << i;
    EXPECT_NE(c.lines & TIOCM_DTR, previous.lines & TIOCM_DTR) << "change " << i;
  }
  first.send_signal(SIGTERM);
  first.wait_exit();
}

TEST(DeviceE2E, ADeviceThatIsNotThereStopsTheProgramWithOneLine) {
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_AUDIO", "none"}, {"WAVEQUIVER_COM4", "/dev/wq-no-such-adapter"}};
  TermSession s(o);
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  EXPECT_EQ(s.raw_output().rfind("wavequiver: WAVEQUIVER_COM4=/dev/wq-no-such-adapter: no such device; ", 0), 0u)
      << s.raw_output();
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos) << "the screen was taken";
}

}  // namespace
