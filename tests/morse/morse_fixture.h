// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the Morse engine's tests: port traffic with timestamps, and a
// receive line laid out in receiver ticks on a port of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/test_machine.h"

struct TimedAccess {
  int64_t at_ns;
  PortAccess access;
};

// Records every port access with the interface time it happened at.
class TracedMachineTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m().ports.set_tracer([this](const PortAccess& a) { trace.push_back({m().clock.now_ns(), a}); });
  }
  std::vector<PortAccess> accesses() const {
    std::vector<PortAccess> out;
    for (const TimedAccess& t : trace) out.push_back(t.access);
    return out;
  }
  std::vector<TimedAccess> trace;
};

// A receive line given as runs of samples: sample k is the one taken k ticks
// after the line starts (sample 0 is a call's first, taken before any tick).
// After the last run the line holds `after`. Reads between ticks are a fault of
// the receiver and fail the test.
struct TickLine {
  struct Run {
    bool level;
    uint32_t samples;
  };
  std::vector<Run> runs;
  bool after = false;

  TickLine& mark(uint32_t n) {
    runs.push_back({true, n});
    return *this;
  }
  TickLine& space(uint32_t n) {
    runs.push_back({false, n});
    return *this;
  }
  // Elements written as ".-", a dit of dit samples, a dah of 3 x dit, one dit
  // of space between them (the space after the last is up to the caller).
  TickLine& code(const char* elements, uint32_t dit);
  bool level(uint64_t sample) const;
};

// Wires a TickLine to a free port (bit 7 the line, the other bits set so that
// only carrier detect can count) and counts the samples taken. The port lives
// on the bus of the machine SetUp installs: do not boot() another one here.
class ReceiverTest : public MachineTest {
 protected:
  static constexpr uint16_t kPort = 0x300;
  static constexpr uint16_t kRxDelay = 1489;

  void SetUp() override;
  void TearDown() override {
    port_ = PortBus::Registration{};  // before the bus goes away
    MachineTest::TearDown();
  }
  void play(TickLine line);
  int64_t tick_ns() const;
  // Ticks since the line started playing. Pre: a whole number of ticks.
  uint64_t ticks_now() const;

  TickLine line_;
  int64_t start_ns_ = 0;
  uint64_t samples_ = 0;
  PortBus::Registration port_;
};
