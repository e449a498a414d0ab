// The four serial ports' modem registers and what each is wired to.
#pragma once
#include <memory>
struct Machine;
struct SerialPorts {
  // (filled in by the serial work)
};
