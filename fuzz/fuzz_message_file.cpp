// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes sending a message file: the input is the file's bytes, sent as the
// canned-message command sends them (upper-cased, keyed, echoed into the
// transmit window) on a fresh simulated machine in virtual time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/canned_messages.h"
#include "app/run_state.h"
#include "app/transceive.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "tests/support/test_settings.h"
#include "tests/support/windows/windows_reset.h"
#include "windows/video.h"
#include "windows/window.h"

namespace {

const std::string& message_path() {
  static const std::string path = [] {
    char name[] = "/tmp/wq_fuzz_msg_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(message_path().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // A fresh machine each time, so the key-line history does not pile up.
  uninstall_machine();
  reset_windows_state();
  install_machine(make_machine(test_settings()));
  video_init();

  RunState run;
  TransceiveState ts;
  ts.transmit_window = win_open(14, 0, 24, 79, 15, 6, 18);
  if (!canned_message_send_file(message_path().c_str(), ts, run)) std::abort();
  if (current_window != ts.transmit_window) std::abort();
  return 0;
}
