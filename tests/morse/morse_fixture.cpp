// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/morse/morse_fixture.h"

#include <cmath>

// Appends to the runs already there, so calls chain: ".-" with a dit of 48 adds a mark of 48, a
// space of 48 and a mark of 144.
TickLine& TickLine::code(const char* elements, uint32_t dit) {
  for (const char* e = elements; *e; ++e) {
    if (e != elements) space(dit);
    mark(*e == '-' ? 3 * dit : dit);
  }
  return *this;
}

// Takes each run's length off the sample number until it falls inside one: with runs of 48, 48 and
// 144, sample 100 becomes 52, then 4, inside the third.
bool TickLine::level(uint64_t sample) const {
  for (const Run& r : runs) {
    if (sample < r.samples) return r.level;
    sample -= r.samples;
  }
  return after;
}

void ReceiverTest::SetUp() {
  MachineTest::SetUp();
  port_ = m().ports.attach(
      kPort, 1,
      [this](uint16_t) -> uint8_t {
        const int64_t since = m().clock.now_ns() - start_ns_;
        // Reported without stopping, since the read must still return a byte.
        if (since % tick_ns() != 0) ADD_FAILURE() << "sample between ticks at " << since << " ns";
        ++samples_;
        return line_.level(static_cast<uint64_t>(since / tick_ns())) ? 0xFF : 0x7F;
      },
      nullptr);
}

void ReceiverTest::play(TickLine line) {
  line_ = std::move(line);
  start_ns_ = m().clock.now_ns();
  samples_ = 0;
}

int64_t ReceiverTest::tick_ns() const { return std::llround(kRxDelay * machine().clock.pass_ns()); }

uint64_t ReceiverTest::ticks_now() const {
  const int64_t since = machine().clock.now_ns() - start_ns_;
  EXPECT_EQ(since % tick_ns(), 0);
  return static_cast<uint64_t>(since / tick_ns());
}
