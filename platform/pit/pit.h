// Timer channel 2 and the speaker gate, rendered to audio.
#pragma once
#include <memory>
struct Machine;
struct Pit {
  // (filled in by the timer/speaker work)
};
