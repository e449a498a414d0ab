// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the simulated machine the tests, fuzzers and benchmarks run on:
// virtual clock, every port on the simulated interface with an idle receive
// line, no audio, no recording.
#pragma once

#include <map>
#include <string>

#include "platform/settings.h"

inline MachineSettings test_settings() {
  MachineSettings s;
  s.clock = ClockKind::virtual_time;
  s.rx.kind = RxSetting::Kind::idle;
  s.audio.kind = AudioSetting::Kind::none;
  return s;
}

// An environment of its own for the settings' readers: name -> value.
struct TestEnv {
  std::map<std::string, std::string> vars;
  EnvLookup lookup() const {
    return [this](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};
