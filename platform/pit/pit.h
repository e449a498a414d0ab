// Timer channel 2 and the speaker gate, rendered to audio.
#pragma once
#include <cstdint>
#include <memory>
struct Machine;
struct Pit {
  // (filled in by the timer/speaker work)
};
// The key line changed (the serial side calls this for DTR of the port at
// 0x2E8): the monitor side tone follows it.
void speaker_monitor_key(Machine& m, bool down, int64_t at_ns);
