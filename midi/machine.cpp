#include "midi/machine.h"

#include <cstdio>
#include <cstdlib>

#include "midi/mpu.h"

namespace midi {

namespace {
MachineServices* installed = nullptr;
}  // namespace

bool MachineServices::status_clears(std::uint8_t bits, int limit) {
    for (int reads = 0; reads < limit; ++reads) {
        if ((port_in(MPU_STATUS_PORT) & bits) == 0) return true;
    }
    return false;
}

void set_machine_services(MachineServices* services) {
    installed = services;
}

bool machine_installed() {
    return installed != nullptr;
}

MachineServices& machine() {
    if (installed == nullptr) {
        // A program's fault, not the user's: it talks before it opened.
        std::fputs("the MIDI driver was called before an interface was opened\n", stderr);
        std::abort();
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
bool status_clears(std::uint8_t bits, int limit) {
    return machine().status_clears(bits, limit);
}
bool machine_virtual_time_us(std::uint64_t& now_us) {
    return installed != nullptr && installed->virtual_time_us(now_us);
}

}  // namespace midi
