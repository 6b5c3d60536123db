#include "midi/machine.h"

#include <cstdio>
#include <cstdlib>

namespace {
MachineServices* installed = nullptr;
MachineOpener opener = nullptr;
}  // namespace

void set_machine_services(MachineServices* services) {
    installed = services;
}

void set_machine_opener(MachineOpener new_opener) {
    opener = new_opener;
}

MachineServices& machine() {
    if (installed == nullptr && opener != nullptr) installed = opener();
    if (installed == nullptr) {
        std::fputs("no MIDI interface has been set up\n", stderr);
        std::exit(2);
    }
    return *installed;
}

std::uint8_t port_in(std::uint16_t port) {
    return machine().port_in(port);
}
void port_out(std::uint16_t port, std::uint8_t value) {
    machine().port_out(port, value);
}
void mask_interrupts() {
    machine().mask_interrupts();
}
void unmask_interrupts() {
    machine().unmask_interrupts();
}
void machine_pause_us(std::uint32_t duration_us) {
    machine().pause_us(duration_us);
}
