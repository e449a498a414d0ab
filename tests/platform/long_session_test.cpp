// SPDX-License-Identifier: GPL-3.0-or-later
// Two days of interface time on the demo station, recorded, with the key
// going up and down all along: what the machine holds in memory stays flat.
// Measured as the histories' sizes (and the heap in use, where the allocator
// is the C library's), at every six hours of the run.
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/sim_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kHour = 3600'000 * kMs;

struct Checkpoint {
  size_t rx_edges;
  size_t key_edges;
  size_t heap_bytes;
};

class LongSession : public MachineTest {
 protected:
  ScopedTempDir dir;
};

TEST_F(LongSession, TwoDaysOnTheDemoStationWithARecordingHoldFlatMemory) {
  MachineSettings s = test_settings();
  s.rx = RxSetting{RxSetting::Kind::demo, 0, {}, {}};
  s.record_path = "long.vcd";
  boot(s);
  std::vector<Checkpoint> at;
  int64_t key_changes = 0;
  bool key = false;
  // The receive line read every 20 ms (the recording writes its edges at
  // their own times whatever the reading rate); the key changed every 0.5 s.
  for (int64_t t = 0; t <= 48 * kHour; t += 20 * kMs) {
    (void)port_read(0x3FE);
    if (t % (500 * kMs) == 0) {
      key = !key;
      port_write(0x2EC, key ? 1 : 0);
      ++key_changes;
    }
    if (t % (6 * kHour) == 0 && t > 0) {
      const struct mallinfo2 heap = mallinfo2();
      at.push_back({sim_interface().rx->edges_held(), sim_key_edges().size(), heap.uordblks});
    }
    m().clock.advance_ns(20 * kMs);
  }
  ASSERT_EQ(at.size(), 8u);
  EXPECT_GT(key_changes, static_cast<int64_t>(2 * kLineHistoryKept)) << "the key history was put to the test";
  EXPECT_GT(std::filesystem::file_size("long.vcd"), 10'000'000u) << "the recording holds the whole run";
  for (size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(at[i].rx_edges, 10000u);
    if (i > 0) {
      EXPECT_GE(at[i].key_edges, kLineHistoryKept) << "the latest changes are kept";
    }
    EXPECT_LT(at[i].key_edges, 2 * kLineHistoryKept);
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The six hours after the first checkpoint and the last ones: no growth
  // beyond the bounded histories' own swing (a key history at most doubles).
  const size_t first = at.front().heap_bytes;
  const size_t most = std::max_element(at.begin(), at.end(), [](const Checkpoint& a, const Checkpoint& b) {
                        return a.heap_bytes < b.heap_bytes;
                      })->heap_bytes;
  EXPECT_LT(most - std::min(most, first), size_t{4} << 20) << "heap at 6 h " << first << ", at most " << most;
#endif
}

}  // namespace
