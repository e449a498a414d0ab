#include "platform/serial/serial_ports.h"
#include "platform/machine.h"
std::unique_ptr<SerialPorts> make_serial_ports(Machine&) { return std::make_unique<SerialPorts>(); }
