#include "platform/pit/pit.h"
#include "platform/machine.h"
std::unique_ptr<Pit> make_pit(Machine&) { return std::make_unique<Pit>(); }
void speaker_monitor_key(Machine&, bool, int64_t) {}
