// SPDX-License-Identifier: GPL-3.0-or-later
// Transceive mode on a fresh simulated machine: runs the mode until the keys
// run out or the program ends, then lets a test read the screen, the key line
// and the transceive state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/transceive.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/sim_interface.h"
#include "platform/video/video_hardware.h"
#include "tests/support/screen_rows.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"
#include "windows/window.h"

// One key-down stretch of the key line, in nanoseconds from the first key-down.
struct Mark {
  int64_t start_ns;
  int64_t length_ns;
  bool operator==(const Mark&) const = default;
};

inline std::vector<Mark> key_marks() {
  std::vector<Mark> marks;
  int64_t origin = -1, down_at = -1;
  for (const LineEdge& e : sim_key_edges()) {
    if (e.level && down_at < 0) {
      down_at = e.at_ns;
      if (origin < 0) origin = e.at_ns;
    } else if (!e.level && down_at >= 0) {
      marks.push_back({down_at - origin, e.at_ns - down_at});
      down_at = -1;
    }
  }
  return marks;
}

inline std::ostream& operator<<(std::ostream& os, const Mark& m) {
  return os << "{" << m.start_ns << "," << m.length_ns << "}";
}

constexpr int64_t kMs = 1'000'000;

class TransceiveTest : public WindowsTest {
 protected:
  enum class End { out_of_keys, program_exit };

  void SetUp() override {
    MachineTest::SetUp();
    fresh();
  }
  void fresh() {
    boot(test_settings());
    video_init();
  }

  End run_mode() {
    try {
      transceive_mode(run);
    } catch (const OutOfKeys&) {
      return End::out_of_keys;
    } catch (const ProgramExit& e) {
      exit_status = e.status;
      return End::program_exit;
    }
  }

  // The key-down stretches the sender gives for text typed in transceive mode
  // with a receive port chosen (so no dialog takes keys), on a machine of its
  // own; the test's machine is fresh again afterwards.
  std::vector<Mark> marks_of_typed(const std::string& text) {
    if (text.empty()) return {};  // (with a port chosen and no key the mode would receive forever)
    RunState saved = run;
    run.rx_port = 0x3FE;
    run.rx_port_number = 1;
    keys.keys.clear();
    keys.type(text);
    run_mode();
    std::vector<Mark> marks = key_marks();
    run = saved;
    keys.keys.clear();
    fresh();
    return marks;
  }

  void choose_com1() {
    run.rx_port = 0x3FE;
    run.rx_port_number = 1;
  }

  // Text of a screen row between two columns (inclusive).
  static std::string cells(uint16_t row, uint16_t first, uint16_t last) {
    return screen_row_text(row).substr(first, last - first + 1u);
  }

  const TransceiveState& ts() const { return transceive_state; }

  // Every byte of the displayed page, characters and attributes.
  static std::vector<uint8_t> screen_bytes() {
    std::vector<uint8_t> bytes(80 * 25 * 2);
    for (uint16_t i = 0; i < bytes.size(); ++i) bytes[i] = pc_read8(0xB800, i);
    return bytes;
  }

  // Entry with no port and no key: the mode waits in its first transmit step,
  // the three windows up and the transmit window active.
  void enter() { ASSERT_EQ(run_mode(), End::out_of_keys); }

  RunState run;
  int exit_status = -1;
};
