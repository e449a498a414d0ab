// SPDX-License-Identifier: GPL-3.0-or-later
// The sender under PTT on the virtual clock: the lead comes before a letter's
// first element and never inside a letter, and the elements keep their exact
// lengths (a dit at 25 wpm is 48 ms here, a letter's gap after it 144 ms).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "morse/pc_hardware.h"
#include "morse/sender.h"
#include "platform/pc.h"
#include "platform/process/line_latch.h"
#include "platform/serial/vcd_reader.h"
#include "platform/sim_hooks.h"
#include "tests/support/table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

class PttKeying : public MachineTest {
 protected:
  void SetUp() override {}
};

TEST_F(PttKeying, TheLeadComesBeforeALetterAndTheElementsKeepTheirLengths) {
  expect_table<std::tuple<bool, int, int, std::string>, std::string>(
      {
          {{true, 50, 300, "E"}, "v50 ^98"},
          // A letter inside the tail of the one before: no second lead.
          {{true, 50, 300, "EE"}, "v50 ^98 v242 ^290"},
          // No tail: the second letter waits a lead of its own, after its gap.
          {{true, 50, 0, "EE"}, "v50 ^98 v292 ^340"},
          // Inside a letter the elements follow each other as they would without PTT.
          {{true, 50, 300, "I"}, "v50 ^98 v146 ^194"},
          // A word space keys nothing and asks for no PTT.
          {{true, 50, 300, " E"}, "v242 ^290"},
          {{true, 0, 300, "E"}, "v0 ^48"},
          {{false, 50, 300, "EE"}, "v0 ^48 v192 ^240"},
      },
      [this](bool rts, int lead_ms, int tail_ms, const std::string& text) {
        MachineSettings s = test_settings();
        s.ptt = {rts, lead_ms, tail_ms};
        boot(s);
        for (char c : text) send_morse_char(static_cast<uint8_t>(c), 30000, 48, 993);
        std::string edges;
        for (const LineEdge& e : sim_key_edges()) {
          if (!edges.empty()) edges += ' ';
          edges += (e.level ? "v" : "^") + std::to_string(e.at_ns / 1'000'000);
        }
        return edges;
      });
}

// The recording's ptt wire on the virtual clock: RTS as PTT drove it, each
// change at its own time (a tail's end exactly, however late it is looked
// at), and a stop taking it down with the key.
class PttRecording : public MachineTest {
 protected:
  void SetUp() override {}
  void boot_recording(bool rts, int lead_ms, int tail_ms) {
    MachineSettings s = test_settings();
    s.ptt = {rts, lead_ms, tail_ms};
    s.record_path = (dir.path() / "ptt.vcd").string();
    boot(s);
  }
  // "ptt v0 ^398 | key v50 ^98": each wire's edges in ms, after the machine is gone.
  std::string wires() {
    uninstall_machine();
    VcdFile f;
    if (auto err = vcd_parse(read_file_bytes(dir.path() / "ptt.vcd"), f)) return *err;
    std::string out;
    for (const char* name : {"ptt", "key"}) {
      const VcdWire* wire = nullptr;
      for (const VcdWire& w : f.wires)
        if (w.name == name) wire = &w;
      if (!out.empty()) out += " |";
      if (!wire) {
        out += std::string(" no ") + name;
        continue;
      }
      out += std::string(" ") + name;
      for (const LineEdge& e : wire->edges) out += (e.level ? " v" : " ^") + std::to_string(e.at_ns / 1'000'000);
    }
    return out.substr(1);
  }
  ScopedTempDir dir;
};

TEST_F(PttRecording, ThePttWireHoldsEachChangeAtItsOwnTime) {
  expect_table<std::tuple<bool, int, int, std::string>, std::string>(
      {
          {{true, 50, 300, "E"}, "ptt v0 ^398 | key v50 ^98"},
          {{true, 50, 300, "EE"}, "ptt v0 ^590 | key v50 ^98 v242 ^290"},
          {{true, 50, 0, "EE"}, "ptt v0 ^98 v242 ^340 | key v50 ^98 v292 ^340"},
          {{false, 50, 300, "E"}, "no ptt | key v0 ^48"},
      },
      [this](bool rts, int lead_ms, int tail_ms, const std::string& text) {
        boot_recording(rts, lead_ms, tail_ms);
        for (char c : text) send_morse_char(static_cast<uint8_t>(c), 30000, 48, 993);
        m().clock.advance_ns(1'000'000'000);
        return wires();
      });
}

// A stop mid-element: PTT goes down with the key at the latch's time, and
// after the resume the key stays up until a letter asks for PTT again.
TEST_F(PttRecording, AStopTakesPttDownWithTheKeyAndTheResumeBringsNeitherBack) {
  boot_recording(true, 50, 300);
  key_line_ready(1);
  port_write(KEY_PORT, 1);
  m().clock.advance_ns(20'000'000);
  line_latch_engage();
  m().clock.advance_ns(10'000'000);
  line_latch_clear();
  m().clock.advance_ns(10'000'000);
  port_write(KEY_PORT, 0);
  EXPECT_EQ(wires(), "ptt v0 ^70 | key v50 ^70");
}

}  // namespace
