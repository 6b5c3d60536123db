#include "memgrab/memgrab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d10/wording.h"
#include "host/console.h"
#include "host/disk_file.h"
#include "host/dump_file.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "host/run_summary.h"
#include "host/transfer_progress.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "ports/interface.h"

namespace memgrab {

using namespace midi;
using namespace host;
using d10::quoted;
using namespace ports;

Memgrab program;

namespace {

// The receiver's unit is fixed at 17.
constexpr std::int16_t EXPECTED_HEAD[4] = {d10::EXCLUSIVE, d10::MANUFACTURER, d10::DEFAULT_DEVICE,
                                           d10::MODEL};
constexpr std::int16_t CODE_WSD = d10::WSD - 0x40;
constexpr std::int16_t CODE_DAT = d10::DAT - 0x40;
constexpr std::int16_t CODE_EOD = d10::EOD - 0x40;
constexpr std::int16_t WSD_LENGTH = static_cast<std::int16_t>(d10::SIZE_MESSAGE_BYTES);
constexpr std::int16_t EOD_LENGTH = static_cast<std::int16_t>(d10::SHORT_MESSAGE_BYTES);

// A synthesizer at another unit sends its dump with its own device ID,
// and every message is refused: after this many in a row the user is told
// once what to change.
constexpr int OTHER_UNIT_MESSAGES = 3;

void count_other_unit(bool refused) {
    if (!refused || program.other_device < 0) {
        program.other_unit_run = 0;
        return;
    }
    if (++program.other_unit_run < OTHER_UNIT_MESSAGES || program.other_unit_told) return;
    program.other_unit_told = true;
    console_note(
        "memgrab: %d messages in a row came from unit %d, not 17: set the synthesizer's unit "
        "number to 17",
        program.other_unit_run, program.other_device + 1);
}

void store(std::int16_t byte) {
    program.message_buffer[program.byte_count++] = byte;
}

// When the ACK of the message last written is lost on the cable the
// synthesizer sends the message again after its reply wait; a dump of ALL
// never holds two equal messages in a row (one WSD, every DAT at its own
// address), so such a repetition is answered again but not written.

bool repeats_last_message() {
    if (program.byte_count != program.last_count) return false;
    for (std::int16_t i = 0; i < program.byte_count; ++i)
        if (program.message_buffer[i] != program.last_message[i]) return false;
    return true;
}

// Writes the message, counts it and shows its size: the same steps for
// every accepted kind. 1 when the file did not take it. A repetition of
// the message just written is shown as it came, not written and not
// counted: its block number stays for the next message.
int accept_message(FILE* stream) {
    if (repeats_last_message()) return 0;
    if (write_message(program.message_buffer, program.byte_count, stream) != 0) return 1;
    for (std::int16_t i = 0; i < program.byte_count; ++i)
        program.last_message[i] = program.message_buffer[i];
    program.last_count = program.byte_count;
    ++program.block_number;
    program.total_bytes += program.byte_count;
    return 0;
}

// A WSD holds an address, a size and their checksum, an EOD nothing behind
// its command. Taking either on its head alone let a cable fault into the
// file unseen: a WSD with a byte changed or lost, an EOD with a byte
// inserted, even a DAT whose command byte became 40H, its data lost.
bool malformed_for_its_kind() {
    if (program.command_code == CODE_EOD) return program.byte_count != EOD_LENGTH - 1;
    if (program.command_code != CODE_WSD) return false;
    if (program.byte_count != WSD_LENGTH - 1) return true;
    return d10::sum_remainder(program.message_buffer + d10::HEAD_BYTES,
                              program.byte_count - d10::HEAD_BYTES) != 0;
}

void start_progress() {
    const std::int16_t* size = program.message_buffer + d10::HEAD_BYTES + 3;
    program.data_received = 0;
    program.progress.start(static_cast<std::uint64_t>(size[0] & 0x7F) << 14 |
                           static_cast<std::uint64_t>(size[1] & 0x7F) << 7 |
                           static_cast<std::uint64_t>(size[2] & 0x7F));
}

// 1 when a write failed; the caller then stops.
int end_of_message(FILE* stream) {
    if (program.message_error || malformed_for_its_kind()) {
        send_reply(ERR);
        program.message_error = false;
        console_printf("MIDI COMUNICATION ERROR\n");
        program.in_message = false;
        count_other_unit(true);
        return 0;
    }
    count_other_unit(false);
    if (program.command_code == CODE_WSD) {
        store(d10::END_OF_EXCLUSIVE);
        if (accept_message(stream) != 0) return 1;
        console_printf("  ＷＳＤ ");
        start_progress();
        console_printf_beside(program.progress.now(), "  %4d  バイト\n", program.byte_count);
        program.in_message = false;
        send_reply(ACK);
    } else if (program.command_code == CODE_DAT) {
        store(d10::END_OF_EXCLUSIVE);
        console_printf("  ＤＡＴ  ");
        if (verify_checksum(program.message_buffer, program.byte_count) != 0) {
            console_printf("  チェックサムエラー\n");
            send_reply(ERR);
        } else {
            if (accept_message(stream) != 0) return 1;
            program.data_received +=
                static_cast<std::uint64_t>(program.byte_count) - (d10::HEAD_BYTES + 3 + 1);
            program.progress.reach(program.data_received);
            console_printf_beside(program.progress.now(), "  %4d  バイト\n", program.byte_count);
            send_reply(ACK);
        }
        program.in_message = false;
    } else if (program.command_code == CODE_EOD) {
        store(d10::END_OF_EXCLUSIVE);
        if (accept_message(stream) != 0) return 1;
        console_printf_beside(program.progress.now(), "  ＥＯＤ  　%4d  バイト\n",
                              program.byte_count);
        program.dump_done = true;
        program.in_message = false;
        send_reply(ACK);
    } else {
        // RJC, another command, or a message that ended before its command byte.
        console_printf("  コマンド・エラー\n");
        program.in_message = false;
        send_reply(ERR);
    }
    return 0;
}

int take_byte(std::int16_t byte, FILE* stream) {
    if (!program.in_message) {
        // Bytes between messages, a stray F7 among them, are dropped unseen.
        if (byte != d10::EXCLUSIVE) return 0;
        program.in_message = true;
        program.message_error = false;
        program.command_code = COMMAND_NONE;
        program.byte_count = 0;
        program.other_device = -1;
        store(byte);
        console_printf("ブロック　%4lld  を受信，", static_cast<long long>(program.block_number));
        return 0;
    }
    if (byte == d10::EXCLUSIVE) {
        program.message_error = true;
    } else if (byte == d10::END_OF_EXCLUSIVE) {
        return end_of_message(stream);
    } else if (byte >= 0x80) {
        program.message_error = true;
    } else if (program.byte_count >= 1 && program.byte_count <= 3 &&
               byte != EXPECTED_HEAD[program.byte_count]) {
        // Not stored: the bytes that follow are tested against the same offset.
        if (program.byte_count == 2 && !program.message_error && byte <= 0x1F)
            program.other_device = byte;
        program.message_error = true;
    } else if (program.byte_count >= MESSAGE_CAPACITY - 1) {
        // No room left for this byte and the F7: the message (often two run
        // together behind a lost F7) is answered with ERR at its F7 instead
        // of running over the buffer.
        program.message_error = true;
    } else {
        if (program.byte_count == 4)
            program.command_code = static_cast<std::int16_t>((byte - 0x40) & 0xFF);
        store(byte);
    }
    return 0;
}

// 0: go on; 1: the user answered N (the end of the input counts as N).
int ask_overwrite() {
    console_printf("\n\n同名のファイルが存在しています\n\n\a");
    console_printf("上書きしていいですか（Ｙ／Ｎ）？");
    for (;;) {
        const int key = console_read_key_echo();
        if (key == 'Y' || key == 'y') return 0;
        if (key == 'N' || key == 'n' || key < 0) return 1;
    }
}

// Says in one line where what was received went; once, on every way out
// of a dump that did not finish (a write failure, Ctrl-C, an interface
// that failed).
void report_unfinished() {
    if (program.target.finished) {
        // Claimed, never written (a question answered N, Ctrl-C before the
        // dump): nothing of this run is left.
        host::discard_placed_file(program.target.file);
        return;
    }
    program.target.finished = true;
    if (program.target.stream != nullptr) std::fclose(program.target.stream);
    program.target.stream = nullptr;
    const int messages = program.block_number - 1;
    const std::string& path = program.target.file.target;
    if (program.target.file.partial.empty()) {
        host::keep_placed_file(program.target.file);
        console_note("memgrab: failed: the dump did not finish: %s holds the %d messages received",
                     quoted(path).c_str(), messages);
    } else if (messages == 0) {
        host::discard_placed_file(program.target.file);
        console_note(
            "memgrab: failed: the dump did not finish, nothing was received: %s is as it was",
            quoted(path).c_str());
    } else {
        host::keep_placed_file(program.target.file);
        console_note(
            "memgrab: failed: the dump did not finish: the %d messages received are in %s, %s is "
            "as it "
            "was",
            messages, quoted(program.target.file.partial).c_str(), quoted(path).c_str());
    }
}

void report_unfinished_at_exit() {
    report_unfinished();
}

FILE* open_dump() {
    if (read_only_file_exists(dump_file_name)) {
        struct stat info;
        stat(dump_file_name, &info);
        program.open_failure = quoted(dump_file_name) +
                               (S_ISDIR(info.st_mode) ? " is a directory" : " may not be written");
        return nullptr;
    }
    // The stream writes through a second descriptor of the file, so that
    // closing it leaves the partial held until it is in place.
    std::string error = program.target.claim_error;
    const std::string opened = program.target.file.partial.empty() ? program.target.file.target
                                                                   : program.target.file.partial;
    int fd = -1;
    if (program.target.claim == host::Claim::claimed &&
        host::open_placed_file(program.target.file, error)) {
        fd = dup(program.target.file.fd);
        if (fd < 0) error = std::strerror(errno);
    }
    FILE* stream = fd < 0 ? nullptr : file_stream(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0) error = std::strerror(errno);
        if (fd >= 0) close(fd);
        program.open_failure = "cannot create " + quoted(opened) + ": " + error;
        return nullptr;
    }
    program.target.stream = stream;
    program.target.finished = false;
    return stream;
}

// The data to the disk, then the new file in the dump file's place, then
// the directory, so that the totals tell the truth after a power cut too.
// A block the disk refuses may show only when the stream writes its buffer
// out or closes: that is a write failure as well. 1 on a failure, the new
// file then kept under its own name.
int finish_dump() {
    FILE* stream = program.target.stream;
    program.target.stream = nullptr;
    bool written = flush_to_disk(stream, program.target.file.fd);
    written = std::fclose(stream) == 0 && written;
    std::string error;
    if (!written || !host::place_file(program.target.file, true, error)) return 1;
    program.target.finished = true;
    return 0;
}

}  // namespace

void print_usage() {
    console_printf("\n\nＭＥＭＧＲＡＢ．ＥＸＥ （Ｄ＿１０の初期化データを作成します。）\n\n");
    console_printf("使い方\n\n");
    console_printf("\tMEMGRAB filename\n\n");
    console_printf("\t\t拡張子は”．ＩＮＴ”に固定です。（省略も可）\n\n");
}

void print_instructions() {
    console_printf("\n\n\n\nＤ－１０の操作方法\n\n\n");
    console_printf("    1.ユニットナンバーを１７にする．\n\n");
    console_printf("    2.｢DATA TRANSFER」を押す．\n\n");
    console_printf("    3.｢DISPLAY｣を押して「Handshake Bulk｣の画面に切り替える．\n\n");
    console_printf("    4.左カーソル・ボタンを押して，「H-shake Dump sel」とする\n\n");
    console_printf("    5.転送データ\"ALL\"を選択する．\n\n");
    console_printf("    6.｢ENTER｣を押す．\n\n\n\n");
}

int write_message(const std::int16_t* message, std::int16_t count, FILE* stream) {
    for (std::int16_t i = 0; i < count; ++i) {
        if (std::fputc(message[i] & 0xFF, stream) == EOF) return 1;
    }
    return 0;
}

int receive_dump(FILE* stream) {
    program.in_message = false;
    program.message_error = false;
    program.command_code = COMMAND_NONE;
    program.dump_done = false;
    program.byte_count = 0;
    program.block_number = 1;
    program.total_bytes = 0;
    program.other_device = -1;
    program.other_unit_run = 0;
    program.other_unit_told = false;
    program.last_count = 0;

    // The synthesizer starts whenever the user presses ENTER.
    std::int16_t byte;
    do {
        byte = mpu_read();
    } while (byte != d10::EXCLUSIVE);
    for (;;) {
        if (take_byte(byte, stream) != 0) return 1;
        if (program.dump_done) return 0;
        byte = mpu_read_wait();
    }
}

int memgrab_main(int argc, char** argv) {
    if (make_dump_file_name(argc, argv) != 0) {
        print_usage();
        if (argc < 2)
            console_note(
                "memgrab: no dump file named (memgrab NAME saves the synthesizer's memory into "
                "NAME.INT)");
        else
            console_note("memgrab: \"%s\": %s", argv[1], dump_name_refusal);
        return 1;
    }
    // What an earlier call of this process left is let go of first.
    host::keep_placed_file(program.target.file);
    program.target = DumpTarget{};
    program.target.claim =
        host::claim_file(dump_file_name, program.target.file, program.target.claim_error);
    if (program.target.claim == host::Claim::busy) {
        console_note(
            "memgrab: %s is being written by another program (%s is held); nothing was done",
            quoted(program.target.file.target).c_str(),
            quoted(program.target.file.partial).c_str());
        return 1;
    }
    static bool at_exit = false;
    if (!at_exit) std::atexit(report_unfinished_at_exit);
    at_exit = true;
    host_open_interface();
    setup_interface();
    if (writable_file_exists(dump_file_name) && ask_overwrite() != 0) {
        host::discard_placed_file(program.target.file);
        return 0;
    }
    print_instructions();

    FILE* stream = open_dump();
    if (stream == nullptr) {
        console_printf("\n\nファイルをオープン出来ません\n\n\a");
        print_usage();
        console_note("memgrab: %s", program.open_failure.c_str());
        host::discard_placed_file(program.target.file);
        return 1;
    }
    const int failed = receive_dump(stream);
    if (failed != 0 || finish_dump() != 0) {
        // A write broken off by Ctrl-C is the interrupt, not the disk.
        check_interrupt();
        console_printf("\n\n\t\aFile error\n\n");
        report_unfinished();
        return 1;
    }
    console_printf("\n\n終了　　　          %4lld  ブロックを入力しました。\n\n",
                   static_cast<long long>(program.block_number - 1));
    console_printf("全入力データ数は　%6lld  バイトでした。\n\n",
                   static_cast<long long>(program.total_bytes));
    mpu_reset();
    summary_done("memgrab", std::to_string(program.block_number - 1) + " messages (" +
                                std::to_string(program.total_bytes) + " bytes) written into " +
                                quoted(program.target.file.target));
    return 0;
}

}  // namespace memgrab
