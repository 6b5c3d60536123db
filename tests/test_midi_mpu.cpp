#include <gtest/gtest.h>

#include "midi/machine.h"
#include "midi/mpu.h"
#include "support/scripted_port.h"

using namespace midi;

namespace {

class Driver : public ::testing::Test {
  protected:
    void SetUp() override { set_machine_services(&port); }
    void TearDown() override { set_machine_services(nullptr); }
    ScriptedPort port;
};

constexpr std::uint8_t BOTH_BITS = MPU_READ_EMPTY | MPU_WRITE_BUSY;

TEST_F(Driver, ReadWithNothingPendingGivesUpAfterExactly255StatusReads) {
    EXPECT_EQ(mpu_read(), -1);
    EXPECT_EQ(port.status_reads, 255);
    EXPECT_EQ(port.data_reads, 0);
}

TEST_F(Driver, ByteFFIsASuccessNotATimeOut) {
    port.data = {0xFF};
    EXPECT_EQ(mpu_read(), 0xFF);
    EXPECT_EQ(mpu_write(0xFF), 0xFF);
    EXPECT_EQ(mpu_write_retry(0xFF), 0xFF);
    EXPECT_EQ(port.written_data, (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST_F(Driver, ReadTakesAByteThatShowsOnTheLastAllowedStatusRead) {
    port.status = [](int n) -> std::uint8_t { return n < 254 ? MPU_READ_EMPTY : 0; };
    port.data = {0x41};
    EXPECT_EQ(mpu_read(), 0x41);
    EXPECT_EQ(port.status_reads, 255);
}

TEST_F(Driver, CommandReturnsTheAcknowledgeAndLeavesInterruptsEnabled) {
    port.on_command = [this](std::uint8_t) { port.data.push_back(MPU_ACK); };
    EXPECT_EQ(mpu_command(MPU_CMD_THRU_OFF), MPU_ACK);
    EXPECT_EQ(port.log, "MCRU");
    EXPECT_FALSE(port.masked);
}

TEST_F(Driver, CommandBehindAPendingMidiByteLosesThatByteAndFails) {
    port.data = {0x90};
    port.on_command = [this](std::uint8_t) { port.data.push_back(MPU_ACK); };
    EXPECT_EQ(mpu_command(MPU_CMD_SEND_SYSTEM), -1);
    EXPECT_FALSE(port.masked);
    EXPECT_EQ(mpu_read(), MPU_ACK);
}

TEST_F(Driver, CommandOnABusyInterfaceWritesNothing) {
    port.status = [](int) -> std::uint8_t { return MPU_WRITE_BUSY; };
    EXPECT_EQ(mpu_command(MPU_CMD_RESET), -1);
    EXPECT_EQ(port.status_reads, 255);
    EXPECT_TRUE(port.written_commands.empty());
    EXPECT_EQ(port.log, "U");
    EXPECT_FALSE(port.masked);
}

TEST_F(Driver, CommandWithoutAnswerFailsAfter510StatusReads) {
    EXPECT_EQ(mpu_command(MPU_CMD_RESET), -1);
    EXPECT_EQ(port.status_reads, 1 + 255);
    EXPECT_EQ(port.written_commands, (std::vector<std::uint8_t>{MPU_CMD_RESET}));
    EXPECT_EQ(port.log, "MCU");
    port.status_reads = 0;
    port.log.clear();
    port.status = [](int) -> std::uint8_t { return BOTH_BITS; };
    EXPECT_EQ(mpu_command(MPU_CMD_RESET), -1);
    EXPECT_EQ(port.status_reads, 255);
}

TEST_F(Driver, BothStatusBitsSetMakeEveryWaitRunToItsLimit) {
    port.status = [](int) -> std::uint8_t { return BOTH_BITS; };
    port.data = {0x12};
    EXPECT_EQ(mpu_read(), -1);
    EXPECT_EQ(mpu_write(0x12), -1);
    EXPECT_EQ(port.status_reads, 2 * 255);
    port.status_reads = 0;
    mpu_reset();
    // 300 reads, 300 writes, one command whose ready wait fails, 300 reads.
    EXPECT_EQ(port.status_reads, (300 + 300 + 1 + 300) * 255);
    EXPECT_TRUE(port.written_data.empty());
    EXPECT_TRUE(port.written_commands.empty());
    EXPECT_EQ(port.data_reads, 0);
    EXPECT_FALSE(port.masked);
}

TEST_F(Driver, WriteOnABusyInterfaceWritesNothing) {
    port.status = [](int) -> std::uint8_t { return MPU_WRITE_BUSY | MPU_READ_EMPTY; };
    EXPECT_EQ(mpu_write(0x00), -1);
    EXPECT_EQ(port.status_reads, 255);
    EXPECT_TRUE(port.written_data.empty());
}

TEST_F(Driver, RetryFormsRepeatUntilTheInterfaceAnswers) {
    // Busy for three full waits, then ready.
    port.status = [](int n) -> std::uint8_t { return n < 3 * 255 ? MPU_WRITE_BUSY : 0; };
    EXPECT_EQ(mpu_write_retry(0x42), 0x42);
    EXPECT_EQ(port.written_data, (std::vector<std::uint8_t>{0x42}));
    EXPECT_EQ(port.status_reads, 3 * 255 + 1);

    port.status = nullptr;
    port.status_reads = 0;
    int answered = 0;
    // The first two commands get no acknowledge; each try writes it again.
    port.on_command = [&](std::uint8_t) {
        if (++answered > 2) port.data.push_back(MPU_ACK);
    };
    EXPECT_EQ(mpu_command_retry(MPU_CMD_EXCLUSIVE_TO_HOST), MPU_ACK);
    EXPECT_EQ(port.written_commands, (std::vector<std::uint8_t>(3, MPU_CMD_EXCLUSIVE_TO_HOST)));
    EXPECT_FALSE(port.masked);
}

TEST_F(Driver, ReadWaitNeverReturnsMinusOne) {
    port.status = [](int n) -> std::uint8_t { return n < 5 * 255 ? MPU_READ_EMPTY : 0; };
    port.data = {0x00};
    EXPECT_EQ(mpu_read_wait(), 0x00);
    EXPECT_EQ(port.status_reads, 5 * 255 + 1);
}

TEST_F(Driver, ResetReadsWritesZerosAndResetsOnce) {
    port.on_command = [this](std::uint8_t) { port.data.push_back(MPU_ACK); };
    mpu_reset();
    EXPECT_EQ(port.written_data, std::vector<std::uint8_t>(300, 0x00));
    EXPECT_EQ(port.written_commands, (std::vector<std::uint8_t>{MPU_CMD_RESET}));
    // The acknowledge is taken by the command itself: nothing is left.
    EXPECT_TRUE(port.data.empty());
    EXPECT_FALSE(port.masked);
}

TEST_F(Driver, SetupInterfaceResetsThenThruOffThenExclusiveOn) {
    port.on_command = [this](std::uint8_t) { port.data.push_back(MPU_ACK); };
    setup_interface();
    EXPECT_EQ(port.written_commands, (std::vector<std::uint8_t>{MPU_CMD_RESET, MPU_CMD_THRU_OFF,
                                                                MPU_CMD_EXCLUSIVE_TO_HOST}));
}

}  // namespace
