// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the simulated machine the tests, fuzzers and benchmarks run on:
// virtual clock, every port on the simulated interface with an idle receive
// line, no audio, no recording.
#pragma once

#include "platform/settings.h"

inline MachineSettings test_settings() {
  MachineSettings s;
  s.clock = ClockKind::virtual_time;
  s.rx.kind = RxSetting::Kind::idle;
  s.audio.kind = AudioSetting::Kind::none;
  return s;
}
