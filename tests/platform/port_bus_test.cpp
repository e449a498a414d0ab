// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/io/port_bus.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

// An unattached port keeps nothing: the 0x12 written is gone and the next read is 0xFF again.
TEST(PortBus, EmptyPortReadsFFAndIgnoresWrites) {
  PortBus bus;
  EXPECT_EQ(bus.read(0x300), 0xFF);
  bus.write(0x300, 0x12);
  EXPECT_EQ(bus.read(0x300), 0xFF);
}

TEST(PortBus, RegistrationRoutesAndReleasesItsPorts) {
  PortBus bus;
  uint8_t last = 0;
  {
    // Four ports from 0x40 cover 0x40 to 0x43, so 0x44 is the first one outside. The ports stay
    // attached for as long as reg lives.
    auto reg = bus.attach(
        0x40, 4, [](uint16_t p) { return static_cast<uint8_t>(p); }, [&](uint16_t, uint8_t v) { last = v; });
    EXPECT_EQ(bus.read(0x42), 0x42);
    EXPECT_EQ(bus.read(0x44), 0xFF);
    bus.write(0x43, 0xB6);
    EXPECT_EQ(last, 0xB6);
  }
  EXPECT_EQ(bus.read(0x42), 0xFF);
}

TEST(PortBus, TracerSeesAccessesInOrder) {
  PortBus bus;
  std::vector<PortAccess> seen;
  bus.set_tracer([&](const PortAccess& a) { seen.push_back(a); });
  bus.write(0x61, 3);
  bus.read(0x61);
  // Accesses to an unattached port are traced too, and a read is recorded with the value it
  // returned.
  EXPECT_EQ(seen, (std::vector<PortAccess>{{true, 0x61, 3}, {false, 0x61, 0xFF}}));
}
