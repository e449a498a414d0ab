#include "platform/video/video_hardware.h"
#include "platform/machine.h"
std::unique_ptr<VideoHardware> make_video_hardware(Machine&) { return std::make_unique<VideoHardware>(); }
