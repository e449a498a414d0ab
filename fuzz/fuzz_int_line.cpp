// Fuzzes the "%i" line reader: the input is what the operator types, one byte a
// key, a 0 byte taking the next byte as the scan code of an extended key. The
// reader must never crash, read or write out of bounds, or wait forever while
// keys remain; when the keys run out mid-line the run ends there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/machine.h"
#include "platform/settings.h"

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
  g_keys.data = data;
  g_keys.size = size;
  g_keys.pos = 0;
  try {
    for (;;) {
      int16_t value = 0x5A5A;
      const bool taken = con_scan_int(&value);
      if (!taken && value != 0x5A5A) std::abort();  // a failed read must not touch the value
    }
  } catch (const NoMoreKeys&) {
  }
  return 0;
}
