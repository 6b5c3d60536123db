#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/console.h"
#include "host/files.h"
#include "host/run_summary.h"
#include "host/transfer_progress.h"
#include "memprep/memprep.h"
#include "midi/machine.h"
#include "ports/interface.h"
#include "ports/no_answer.h"

namespace memprep {

using namespace midi;
using namespace host;
using namespace ports;

namespace {

constexpr int BELL = 0x07;

void reach_next_record() {
    program.progress.reach(
        static_cast<std::uint64_t>(program.records_verified + program.tones_verified));
}

std::string cannot_read() {
    return "cannot read \"" + program.set_path + "\": " + std::strerror(errno);
}

// The bytes a set file of the counts holds, in records of the kind.
long set_size(std::int16_t kind, std::int16_t record_count, std::int16_t tone_count) {
    const long record_size = kind == SET_KIND_TIMBRE ? TIMBRE_RECORD_SIZE : PATCH_RECORD_SIZE;
    return SET_HEADER_SIZE + (2L + record_size) * record_count +
           long{TONE_RECORD_SIZE} * tone_count;
}

// A set whose size fits its counts in the other kind's records exactly,
// and not in its own (a patch set named .tmb): its bytes would be written
// as records they are not. Bytes behind the last tone of a set that fits
// neither are never read, and the set is taken as it is.
bool of_the_other_kind(FILE* stream, std::int16_t kind, std::int16_t record_count,
                       std::int16_t tone_count) {
    // Measured where the stream can seek (not on a pipe), and put back.
    const long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(stream);
    if (std::fseek(stream, at, SEEK_SET) != 0 || size < 0) return false;
    const std::int16_t other = kind == SET_KIND_TIMBRE ? SET_KIND_PATCH : SET_KIND_TIMBRE;
    if (size == set_size(kind, record_count, tone_count) ||
        size != set_size(other, record_count, tone_count))
        return false;
    program.file_error_reason =
        "\"" + program.set_path + "\": " + std::to_string(size) + " bytes, the size of a " +
        (other == SET_KIND_TIMBRE ? "timbre" : "patch") + " set of its counts, not of a " +
        (kind == SET_KIND_TIMBRE ? "timbre set (.tmb)" : "patch set (.ptc)") +
        ": a set of the other kind under this name?";
    return true;
}

// One record from the stream, checked byte by byte as it is read: 1 at an
// end of the file or a byte that is no MIDI data byte.
int read_record(FILE* stream, std::int16_t size, std::int16_t* data) {
    for (std::int16_t i = 0; i < size; ++i) {
        const int byte = std::getc(stream);
        if (byte == EOF || byte > 0x7F) return 1;
        data[i] = static_cast<std::int16_t>(byte);
    }
    return 0;
}

// Why the record could not be taken from the file (for standard error).
void note_bad_record(FILE* stream, const char* label, std::int16_t n) {
    const std::string record = std::string(label) + " record " + std::to_string(n);
    if (std::ferror(stream))
        program.file_error_reason = cannot_read();
    else if (std::feof(stream))
        program.file_error_reason = "\"" + program.set_path + "\": the file ends inside " + record;
    else
        program.file_error_reason =
            "\"" + program.set_path + "\": " + record + " holds a byte of 80H or more";
}

// The first bytes of a tone record, its name, as text taken from a file.
void print_tone_name(const std::int16_t* tone) {
    std::string name;
    // 00, the padding some editors write, is a blank, as a terminal
    // showed it; the other control bytes are "?".
    for (std::int16_t i = 0; i < TONE_NAME_LENGTH; ++i)
        name += tone[i] == 0 ? ' ' : static_cast<char>(tone[i]);
    console_printf("%s", data_text(name, console_encoding()).c_str());
}

bool same_values(const std::int16_t* a, const std::int16_t* b, std::int16_t count) {
    for (std::int16_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

void short_delay() {
    // The busy loop of the original, kept from being optimised away; its
    // length in time is left to the interface behind the driver.
    volatile std::int16_t scratch = 1;
    for (int round = 0; round < SHORT_DELAY_ROUNDS; ++round)
        scratch = static_cast<std::int16_t>(scratch * 3);
    machine_pause_us(SHORT_DELAY_US);
}

void report_midi_error(int error_number) {
    program.setup_failed = 1;
    console_printf("\a\a MIDI error (%d)", error_number);
    // Said before the key wait, so that the user knows what to check.
    const bool unanswered = error_number == 1 || error_number == 3;
    // A flood fills the counted wait for an answer long before the link's
    // bound: the interface is named, not the synthesizer.
    if (unanswered) host_check_interface_input();
    summary_failed(
        "memprep",
        "at " + program.position + ": MIDI error (" + std::to_string(error_number) + "): " +
            (unanswered ? "no whole answer to the read-back " +
                              no_answer_check(device_id + 1, SynthScreen::play_mode, false)
                        : std::string("read back unlike what was sent, ") +
                              std::to_string(WRITE_TRIES) + " times"));
    wait_for_key_to_end();
}

int read_set_counts(FILE* stream, std::int16_t& record_count, std::int16_t& tone_count) {
    if (std::fseek(stream, SET_COUNTS_OFFSET, SEEK_SET) != 0) return 1;
    const int records = std::getc(stream);
    if (records == EOF) return 1;
    const int tones = std::getc(stream);
    if (tones == EOF) return 1;
    record_count = static_cast<std::int16_t>(records);
    tone_count = static_cast<std::int16_t>(tones);
    return 0;
}

int send_records(std::int16_t record_count, FILE* stream, std::int16_t kind) {
    const std::int16_t size = kind == SET_KIND_TIMBRE ? TIMBRE_RECORD_SIZE : PATCH_RECORD_SIZE;
    const Address& base = kind == SET_KIND_TIMBRE ? TIMBRE_BASE : PATCH_BASE;
    const char* label = kind == SET_KIND_TIMBRE ? "TIMBRE" : "PATCH";
    // A patch's last byte is not compared: it is sent, but whatever reads
    // back there is accepted.
    const std::int16_t compared = static_cast<std::int16_t>(size - kind);
    std::int16_t record[PATCH_RECORD_SIZE];
    std::int16_t read_back[PATCH_RECORD_SIZE];

    console_printf("\n\n\n");
    for (std::int16_t n = 1; n <= record_count; ++n) {
        if (read_record(stream, size, record) != 0) {
            note_bad_record(stream, kind == SET_KIND_TIMBRE ? "timbre" : "patch", n);
            report_file_error();
            return 1;
        }
        console_printf("\x1B[K\t%s No. = %3d", label, n);
        program.position = std::string(kind == SET_KIND_TIMBRE ? "timbre " : "patch ") +
                           std::to_string(n) + " of " + std::to_string(record_count);
        Address address;
        address_of_record(base, size, n, address);
        for (int t = 1;; ++t) {
            send_dt1(address, size, record);
            short_delay();
            if (request_data(address, size, read_back) != size) {
                report_midi_error(1);
                return 1;
            }
            console_printf("    Try = %2d", t);
            if (same_values(read_back, record, compared)) {
                ++program.records_verified;
                reach_next_record();
                break;
            }
            console_putchar(BELL);
            if (t == WRITE_TRIES) {
                report_midi_error(2);
                return 1;
            }
        }
        console_printf_beside(program.progress.now(), "\n\x1B[A");
        short_delay();
    }
    return 0;
}

int send_tones(std::int16_t tone_count, FILE* stream) {
    std::int16_t tone[TONE_RECORD_SIZE];
    std::int16_t read_back[TONE_RECORD_SIZE];

    for (std::int16_t n = 1; n <= tone_count; ++n) {
        if (read_record(stream, TONE_RECORD_SIZE, tone) != 0) {
            note_bad_record(stream, "tone", n);
            report_file_error();
            return 1;
        }
        console_printf("\x1B[K\tTone = %3d   ", n);
        program.position = "tone " + std::to_string(n) + " of " + std::to_string(tone_count);
        print_tone_name(tone);
        // Each tone takes two steps of the middle byte, 256 addresses.
        const Address address = {TONE_BASE.high, static_cast<std::int16_t>(2 * (n - 1)),
                                 TONE_BASE.low};
        for (int t = 1;; ++t) {
            console_printf("\tTry = %2d", t);
            send_dt1(address, TONE_RECORD_SIZE, tone);
            if (request_data(address, TONE_RECORD_SIZE, read_back) != TONE_RECORD_SIZE) {
                report_midi_error(3);
                return 1;
            }
            if (same_values(read_back, tone, TONE_RECORD_SIZE)) {
                ++program.tones_verified;
                reach_next_record();
                break;
            }
            console_putchar(BELL);
            if (t == WRITE_TRIES) {
                report_midi_error(4);
                return 1;
            }
        }
        console_printf_beside(program.progress.now(), "\n\x1B[A");
    }
    return 0;
}

void transfer_set(const char* path, std::int16_t kind) {
    program.set_path = path;
    FILE* stream = open_file_stream(path, "rb");
    if (stream == nullptr) {
        program.file_error_reason =
            std::string("cannot open \"") + path + "\": " + std::strerror(errno);
        report_file_error();
        return;
    }
    std::int16_t record_count = 0;
    std::int16_t tone_count = 0;
    // A set of more tones than the tone memory holds would send its 65th
    // tone to a broken address, one of more than 128 timbres or patches its
    // 129th record beyond their area; it is refused before anything is sent.
    if (read_set_counts(stream, record_count, tone_count) != 0 || tone_count > TONE_SLOTS ||
        record_count > RECORD_SLOTS ||
        std::fseek(stream, SET_HEADER_SIZE + 2L * record_count, SEEK_SET) != 0) {
        if (tone_count > TONE_SLOTS)
            program.file_error_reason = "\"" + program.set_path +
                                        "\": " + std::to_string(tone_count) +
                                        " tones, more than the 64 of tone memory";
        else if (record_count > RECORD_SLOTS)
            program.file_error_reason = "\"" + program.set_path +
                                        "\": " + std::to_string(record_count) +
                                        " records, more than the 128 of their memory";
        else if (std::ferror(stream))
            program.file_error_reason = cannot_read();
        else
            program.file_error_reason =
                "\"" + program.set_path + "\": the file ends inside its 29-byte head";
        report_file_error();
        std::fclose(stream);
        return;
    }
    if (of_the_other_kind(stream, kind, record_count, tone_count)) {
        report_file_error();
        std::fclose(stream);
        return;
    }
    program.records_verified = program.tones_verified = 0;
    program.progress.start(static_cast<std::uint64_t>(record_count + tone_count));
    if (send_records(record_count, stream, kind) == 0 && send_tones(tone_count, stream) == 0)
        summary_done("memprep", std::to_string(program.records_verified) +
                                    (kind == SET_KIND_TIMBRE ? " timbres" : " patches") + " and " +
                                    std::to_string(program.tones_verified) +
                                    " tones written and verified");
    std::fclose(stream);
}

}  // namespace memprep
