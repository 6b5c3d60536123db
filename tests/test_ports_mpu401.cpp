/*
 * Drives the interface model through the program's own port routines, with a scripted link in
 * place of a MIDI cable. The fixture registers the model as the machine services, so that
 * mpu_command, mpu_read and mpu_write end up at its ports. Tests queue bytes as MIDI IN, read what
 * gets through to the computer, and look at what went out on the link.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "midi/machine.h"
#include "midi/mpu.h"
#include "ports/mpu401.h"

using namespace midi;
using namespace ports;

namespace {

using Bytes = std::vector<std::uint8_t>;

// MIDI IN from a queue, MIDI OUT into a vector; the cable is busy for
// `busy_accesses` port accesses after each byte sent.
class FakeLink : public MidiLink {
  public:
    std::deque<std::uint8_t> midi_in;
    Bytes midi_out;
    int busy_accesses = 0;
    // Set to busy_accesses by each send and counted down by port_access; the link can take another
    // byte at zero.
    int busy_left = 0;
    int accesses = 0;
    std::uint32_t paused_us = 0;

    // Port accesses stand in for time here, so polling the status port is what frees the cable; a
    // wait that touched no port would never end.
    void port_access(bool, bool) override {
        ++accesses;
        if (busy_left > 0) --busy_left;
    }
    bool can_send() override { return busy_left == 0; }
    void send(std::uint8_t byte) override {
        midi_out.push_back(byte);
        busy_left = busy_accesses;
    }
    bool receive(std::uint8_t& byte) override {
        if (midi_in.empty()) return false;
        byte = midi_in.front();
        midi_in.pop_front();
        return true;
    }
    void pause_us(std::uint32_t duration_us) override { paused_us += duration_us; }
};

class Interface : public ::testing::Test {
  protected:
    void SetUp() override { set_machine_services(&mpu); }
    void TearDown() override { set_machine_services(nullptr); }

    // Reads until mpu_read gives -1 for nothing waiting. The 16-bit result keeps a byte 0xFF,
    // which is 255, apart from that -1.
    Bytes read_all() {
        Bytes bytes;
        for (std::int16_t byte = mpu_read(); byte != -1; byte = mpu_read())
            bytes.push_back(static_cast<std::uint8_t>(byte));
        return bytes;
    }

    FakeLink link;
    Mpu401 mpu{link, InterfaceState{false, true}};
};

TEST_F(Interface, StatusShowsWhetherAByteWaits) {
    EXPECT_EQ(mpu.port_in(MPU_STATUS_PORT) & MPU_READ_EMPTY, MPU_READ_EMPTY);
    link.midi_in = {0x90};
    EXPECT_EQ(mpu.port_in(MPU_STATUS_PORT) & MPU_READ_EMPTY, 0);
    EXPECT_EQ(mpu.port_in(MPU_DATA_PORT), 0x90);
}

TEST_F(Interface, EveryCommandIsAcknowledgedBehindWhatAlreadyWaits) {
    link.midi_in = {0xF0, 0x41};
    // Reading the status takes the queued bytes into the interface, which puts them ahead of the
    // acknowledgement. The command then reads 0xF0 where it expects the acknowledgement and
    // returns -1, leaving 0x41 and the acknowledgement to be read.
    mpu.port_in(MPU_STATUS_PORT);
    EXPECT_EQ(mpu_command(MPU_CMD_THRU_OFF), -1);
    EXPECT_EQ(read_all(), (Bytes{0x41, MPU_ACK}));
    for (std::uint8_t command : {MPU_CMD_THRU_OFF, MPU_CMD_EXCLUSIVE_TO_HOST, MPU_CMD_SEND_SYSTEM,
                                 MPU_CMD_THRU_ON, MPU_CMD_EXCLUSIVE_OFF, MPU_CMD_RESET})
        EXPECT_EQ(mpu_command(command), MPU_ACK) << int{command};
}

TEST_F(Interface, ResetClearsPendingInputAndReturnsToPowerOn) {
    link.midi_in = {0xF0, 0x41, 0x10};
    mpu.port_in(MPU_STATUS_PORT);
    // The acknowledgement is the first byte read back, although three bytes were waiting: reset
    // drops them before it answers.
    EXPECT_EQ(mpu_command(MPU_CMD_RESET), MPU_ACK);
    EXPECT_TRUE(read_all().empty());
    EXPECT_TRUE(mpu.state().thru_on);
    EXPECT_FALSE(mpu.state().exclusive_to_host);
    setup_interface();
    EXPECT_FALSE(mpu.state().thru_on);
    EXPECT_TRUE(mpu.state().exclusive_to_host);
    EXPECT_TRUE(link.midi_out.empty());
}

TEST_F(Interface, ExclusiveMessagesReachTheComputerOnlyWhileSwitchedOn) {
    mpu_command(MPU_CMD_EXCLUSIVE_OFF);
    link.midi_in = {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7, 0x90, 0x40, 0x7F};
    EXPECT_EQ(read_all(), (Bytes{0x90, 0x40, 0x7F}));
    mpu_command(MPU_CMD_EXCLUSIVE_TO_HOST);
    read_all();
    link.midi_in = {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7};
    EXPECT_EQ(read_all(), (Bytes{0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}));
}

TEST_F(Interface, ADroppedExclusiveEndsAtAnyStatusByte) {
    mpu_command(MPU_CMD_EXCLUSIVE_OFF);
    read_all();
    link.midi_in = {0xF0, 0x41, 0x80, 0x40, 0x00, 0x12};
    EXPECT_EQ(read_all(), (Bytes{0x80, 0x40, 0x00, 0x12}));
}

TEST_F(Interface, RealTimeBytesNeverReachTheComputer) {
    // 0xF8, 0xFE, 0xFF and 0xFA fall inside the message and must neither end it nor reach the
    // reader.
    link.midi_in = {0xFE, 0xF0, 0x41, 0xF8, 0x10, 0xFE, 0xFF, 0xFA, 0xF7, 0xFE};
    EXPECT_EQ(read_all(), (Bytes{0xF0, 0x41, 0x10, 0xF7}));
}

TEST_F(Interface, OnlyASystemMessageAnnouncedWith0xDFGoesOut) {
    for (int i = 0; i < 5; ++i) mpu_write(0x00);
    EXPECT_TRUE(link.midi_out.empty());
    mpu_command(MPU_CMD_SEND_SYSTEM);
    for (std::uint8_t byte : {0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}) mpu_write(byte);
    // 0xF7 closed the announced message, so this byte stays in.
    mpu_write(0x00);
    EXPECT_EQ(link.midi_out, (Bytes{0xF0, 0x41, 0x10, 0x16, 0x43, 0xF7}));
}

TEST_F(Interface, ABusyCableShowsAsWriteBusyAndNoByteIsLost) {
    // At 100 accesses per byte, mpu_write_retry has to keep trying until the cable frees; getting
    // the byte itself back means that it was taken.
    link.busy_accesses = 100;
    mpu_command(MPU_CMD_SEND_SYSTEM);
    read_all();
    const Bytes message = {0xF0, 0x41, 0x10, 0x16, 0x4E, 0xF7};
    for (std::uint8_t byte : message) EXPECT_EQ(mpu_write_retry(byte), byte);
    // The last byte waits in the interface until the cable is free again.
    while (mpu.port_in(MPU_STATUS_PORT) & MPU_WRITE_BUSY) {
    }
    EXPECT_EQ(link.midi_out, message);
    EXPECT_FALSE(mpu.interrupts_masked());
}

TEST_F(Interface, PauseIsHandedToTheLink) {
    machine_pause_us(3000);
    EXPECT_EQ(link.paused_us, 3000u);
}

TEST_F(Interface, ItsInputBufferHoldsAFixedNumberOfBytesAndLosesTheRest) {
    // A megabyte of MIDI IN that the computer does not read in time: the
    // interface keeps what its buffer holds, in order, and loses the rest.
    link.midi_in.push_back(0xF0);
    for (int i = 0; i < 1 << 20; ++i) link.midi_in.push_back(static_cast<std::uint8_t>(i % 128));
    // One status read takes in the whole queue, so the overflow happens here and not while
    // read_all is making room.
    mpu.port_in(MPU_STATUS_PORT);
    const Bytes held = read_all();
    ASSERT_EQ(held.size(), MPU_INPUT_CAPACITY);
    EXPECT_EQ(held[0], 0xF0);
    // Behind the 0xF0, held[k] is (k - 1) % 128, so the last byte, at MPU_INPUT_CAPACITY - 1, is
    // (MPU_INPUT_CAPACITY - 2) % 128.
    EXPECT_EQ(held.back(), (MPU_INPUT_CAPACITY - 2) % 128);
    // Once read, the buffer takes what comes next again.
    link.midi_in.assign({0xF7});
    EXPECT_EQ(read_all(), Bytes{0xF7});
}

// What came back tells the no-answer hint which way to look; the program's
// own exclusive message coming back unchanged is a loop, not a synthesizer.
TEST_F(Interface, WhatCameBackIsJudgedAgainstWhatWasSent) {
    const Bytes sent = {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00,
                        0x00, 0x02, 0x00, 0x00, 0x79, 0xF7};
    const struct {
        const char* name;
        Bytes midi_in;
        MidiInHeard heard;
    } cases[] = {
        {"nothing", {}, MidiInHeard::nothing},
        {"active sensing", {0xFE, 0xFE}, MidiInHeard::active_sensing_only},
        {"the request back", sent, MidiInHeard::own_messages_only},
        {"the request back twice, active sensing inside",
         {0xFE, 0xF0, 0x41, 0x10, 0xFE, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x79,
          0xF7, 0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x79, 0xF7},
         MidiInHeard::own_messages_only},
        {"the request back and a timing clock",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x79, 0xF7, 0xF8},
         MidiInHeard::other},
        {"the request back, then its start again",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x79, 0xF7, 0xF0, 0x41},
         MidiInHeard::own_messages_only},
        {"the request with one byte changed",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x78, 0xF7},
         MidiInHeard::other},
        {"the request cut by a status byte",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x90, 0x00, 0x02, 0x00, 0x00, 0x79, 0xF7},
         MidiInHeard::other},
        {"the request back and a note",
         {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00, 0x79, 0xF7, 0x90, 0x40,
          0x7F},
         MidiInHeard::other},
    };
    // The verdict is formed on the raw input: the timing clock counts as other traffic although
    // real-time bytes never reach the computer. Active sensing does not spoil a match, even inside
    // the message, and a repeat broken off after 0xF0 0x41 still counts as the program's own. A
    // single changed byte, 0x78 for 0x79, makes it other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink loop;
        Mpu401 interface {
            loop, InterfaceState { false, true }
        };
        set_machine_services(&interface);
        mpu_command(MPU_CMD_SEND_SYSTEM);
        for (std::uint8_t byte : sent) mpu_write(byte);
        ASSERT_EQ(loop.midi_out, sent);
        loop.midi_in.assign(c.midi_in.begin(), c.midi_in.end());
        read_all();
        EXPECT_EQ(interface.heard(), c.heard);
        // Puts the fixture's interface back before the local one is destroyed. If the ASSERT above
        // fails, the test returns early and TearDown clears the pointer instead.
        set_machine_services(&mpu);
    }
}

}  // namespace
