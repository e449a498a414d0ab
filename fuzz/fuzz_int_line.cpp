// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the "%i" line reader: the input is what the operator types, one byte a
// key, a 0 byte taking the next byte as the scan code of an extended key. The
// reader must never crash, read or write out of bounds, or wait forever while
// keys remain; when the keys run out mid-line the run ends there. The first
// byte picks a field (none, or 1 to 15 cells from a column near the right
// edge of the bottom row, where a stray write would wrap or scroll); in a
// field no cell outside it may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bios/video_bios.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "platform/video/video_hardware.h"
#include "tests/support/test_settings.h"

namespace {

struct NoMoreKeys {};

struct FuzzKeys : KeySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  void fill(bool wait) override {
    Keyboard& kb = machine().keyboard;
    // Hand out keys a few at a time, so some are typed ahead and some arrive
    // while the reader waits.
    for (int n = 0; n < 3 && pos < size; ++n) {
      const uint8_t b = data[pos++];
      if (b == 0 && pos < size) {
        kb.push(Keyboard::extended(data[pos++]));
      } else {
        kb.push(Keyboard::ascii(b));
      }
    }
    if (wait && kb.queue.empty()) throw NoMoreKeys{};
  }
};

FuzzKeys g_keys;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!machine_installed()) install_machine(make_machine(test_settings()));
  Machine& m = machine();
  m.keyboard.queue.clear();
  m.keyboard.pending.reset();
  m.keyboard.source = &g_keys;
  if (size == 0) return 0;
  const uint8_t cells = data[0] & 0x0F;
  const uint8_t col = static_cast<uint8_t>(64 + (data[0] >> 4));
  g_keys.data = data + 1;
  g_keys.size = size - 1;
  g_keys.pos = 0;
  constexpr uint16_t kPageBytes = 80 * 25 * 2;
  for (uint16_t i = 0; i < kPageBytes; ++i) pc_write8(0xB800, i, static_cast<uint8_t>(i * 7));
  try {
    for (;;) {
      bios_set_cursor_pos(0, 24, col);
      int16_t value = 0x5A5A;
      const bool taken = con_scan_int(&value, cells);
      if (!taken && value != 0x5A5A) std::abort();  // a failed read must not touch the value
    }
  } catch (const NoMoreKeys&) {
  }
  if (cells != 0) {
    for (uint16_t i = 0; i < kPageBytes; ++i) {
      const int cell = i / 2;
      const bool in_field = cell / 80 == 24 && cell % 80 >= col && cell % 80 < col + cells;
      if ((!in_field || i % 2 == 1) && pc_read8(0xB800, i) != static_cast<uint8_t>(i * 7)) std::abort();
    }
  }
  return 0;
}
