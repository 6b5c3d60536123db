// The four services of the machine that the MIDI driver stands on: port
// input, port output, and masking and unmasking the maskable interrupts.
// On a PC-9801 they are IN, OUT, CLI and STI; here they are whatever object
// is installed, so the driver's code is the same for the simulated
// synthesizer, a real MIDI device and the scripted fakes of the tests.
#pragma once

#include <cstdint>

namespace midi {

class MachineServices {
  public:
    virtual ~MachineServices() = default;
    virtual std::uint8_t port_in(std::uint16_t port) = 0;
    virtual void port_out(std::uint16_t port, std::uint8_t value) = 0;
    virtual void mask_interrupts() = 0;
    virtual void unmask_interrupts() = 0;
    // A pause of the program's own (memprep's short delay). On the PC it is
    // a busy loop whose length follows from the processor; here the
    // interface decides: virtual time moves on, a real device waits.
    virtual void pause_us(std::uint32_t) {}
    // Status reads in a row, at most `limit`, until one finds every bit of
    // `bits` clear: true when one did. Exactly what that many port_in calls
    // of the status port do, and by default it is them; an interface that
    // can tell a run of reads that change nothing takes such a run in one
    // step (a wait of the driver is a few hundred reads).
    virtual bool status_clears(std::uint8_t bits, int limit);
    // The interface's own clock when it runs on virtual time (the built-in
    // simulator): how long the run so far stands for on the cable, in
    // microseconds since the interface was opened. False for a real device,
    // whose time is the wall clock's.
    virtual bool virtual_time_us(std::uint64_t&) const { return false; }
};

// The services in use: installed by the program once it has opened its
// interface (ports/interface.h), or by a test. The driver is never called
// before that; a program that never talks to the synthesizer opens none.
void set_machine_services(MachineServices* services);
bool machine_installed();
MachineServices& machine();

std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);
void mask_interrupts();
void unmask_interrupts();
void machine_pause_us(std::uint32_t duration_us);
bool status_clears(std::uint8_t bits, int limit);
// The virtual time of an interface already opened (never opens one).
bool machine_virtual_time_us(std::uint64_t& now_us);

}  // namespace midi
