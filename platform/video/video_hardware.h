// Text-mode video memory, the BIOS data area and the video BIOS services.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
struct Machine;
struct VideoHardware {
  // (filled in by the video work)
};
