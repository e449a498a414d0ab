// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh simulated machine per test: virtual clock, every port on the
// simulated interface with an idle receive line, no audio, no terminal, keys
// from a script, and program_exit throwing ProgramExit with the machine kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/process/process.h"
#include "tests/support/test_settings.h"

// Keys handed out as the virtual clock reaches their times. When the program
// waits for a key and none is left, the scenario is over: OutOfKeys is thrown.
struct ScriptedKeys : KeySource {
  struct Key {
    int64_t at_ns;
    uint16_t word;
  };
  std::deque<Key> keys;
  void fill(bool wait) override;
  void type(const std::string& text, int64_t at_ns = 0);
  void press(uint16_t word, int64_t at_ns = 0) { keys.push_back({at_ns, word}); }
};

struct OutOfKeys {};

class MachineTest : public ::testing::Test {
 protected:
  // Runs at every boot before the fresh machine is installed: fixtures of the
  // layers above reset their own state here (WindowsTest: the windows layer).
  virtual void reset_program_state() {}
  // Installs a fresh machine built from settings (test_settings() when omitted).
  void SetUp() override { boot(test_settings()); }
  void TearDown() override;
  void boot(const MachineSettings& settings);
  // A fresh machine whose video BIOS and equipment list report r.
  void boot_video(const VideoReport& r) {
    MachineSettings s = test_settings();
    s.video = r;
    boot(s);
  }

  Machine& m() { return machine(); }
  ScriptedKeys keys;
};
