#include "midi/mpu.h"

#include "midi/machine.h"

namespace {

// A tight loop of status reads with no pause: the bound is the count.
bool wait_status_clear(std::uint8_t bit) {
    return status_clears(bit, MPU_POLL_LIMIT);
}

}  // namespace

std::int16_t mpu_command(std::uint8_t command) {
    std::int16_t result = -1;
    if (wait_status_clear(MPU_WRITE_BUSY)) {
        // Masked so that nothing else takes the acknowledge between the
        // command and our read of it.
        mask_interrupts();
        port_out(MPU_STATUS_PORT, command);
        if (wait_status_clear(MPU_READ_EMPTY)) {
            // A byte other than the acknowledge is taken and lost: the
            // interface had it queued ahead of the acknowledge.
            if (port_in(MPU_DATA_PORT) == MPU_ACK) result = MPU_ACK;
        }
    }
    unmask_interrupts();
    return result;
}

std::int16_t mpu_read() {
    if (!wait_status_clear(MPU_READ_EMPTY)) return -1;
    return static_cast<std::int16_t>(port_in(MPU_DATA_PORT));
}

std::int16_t mpu_write(std::uint8_t byte) {
    if (!wait_status_clear(MPU_WRITE_BUSY)) return -1;
    port_out(MPU_DATA_PORT, byte);
    return static_cast<std::int16_t>(byte);
}

std::int16_t mpu_command_retry(std::uint8_t command) {
    std::int16_t result;
    do {
        result = mpu_command(command);
    } while (result == -1);
    return result;
}

std::int16_t mpu_write_retry(std::uint8_t byte) {
    std::int16_t result;
    do {
        result = mpu_write(byte);
    } while (result == -1);
    return result;
}

std::int16_t mpu_read_wait() {
    std::int16_t result;
    do {
        result = mpu_read();
    } while (result == -1);
    return result;
}

void mpu_reset() {
    for (int i = 0; i < MPU_RESET_COUNT; ++i) mpu_read();
    for (int i = 0; i < MPU_RESET_COUNT; ++i) mpu_write(0x00);
    mpu_command(MPU_CMD_RESET);
    for (int i = 0; i < MPU_RESET_COUNT; ++i) mpu_read();
}

void setup_interface() {
    mpu_reset();
    mpu_command_retry(MPU_CMD_THRU_OFF);
    mpu_command_retry(MPU_CMD_EXCLUSIVE_TO_HOST);
}
