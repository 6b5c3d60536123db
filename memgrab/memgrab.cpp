#include "memgrab/memgrab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/console.h"
#include "memgrab/dump_file.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"

// Reception state, set before the first byte is taken.
bool in_message = false;
bool message_error = false;
std::int16_t command_code = COMMAND_NONE;
bool dump_done = false;
std::int16_t byte_count = 0;
std::int64_t block_number = 1;
std::int64_t total_bytes = 0;
std::int16_t message_buffer[MESSAGE_CAPACITY];

namespace {

// The receiver's unit is fixed at 17.
constexpr std::int16_t EXPECTED_HEAD[4] = {EXCLUSIVE_START, MANUFACTURER_ID, DEFAULT_DEVICE_ID,
                                           MODEL_ID};
constexpr std::int16_t CODE_WSD = CMD_WSD - 0x40;
constexpr std::int16_t CODE_DAT = CMD_DAT - 0x40;
constexpr std::int16_t CODE_EOD = CMD_EOD - 0x40;
// F0, head, command, address, size, checksum, F7; F0, head, command, F7.
constexpr std::int16_t WSD_LENGTH = 13;
constexpr std::int16_t EOD_LENGTH = 6;

void store(std::int16_t byte) {
    message_buffer[byte_count++] = byte;
}

// Writes the message, counts it and shows its size: the same steps for
// every accepted kind. 1 when the file did not take it.
int accept_message(FILE* stream) {
    if (write_message(message_buffer, byte_count, stream) != 0) return 1;
    ++block_number;
    total_bytes += byte_count;
    return 0;
}

// A WSD holds an address, a size and their checksum, an EOD nothing behind
// its command. Taking either on its head alone let a cable fault into the
// file unseen: a WSD with a byte changed or lost, an EOD with a byte
// inserted, even a DAT whose command byte became 40H, its data lost.
bool malformed_for_its_kind() {
    if (command_code == CODE_EOD) return byte_count != EOD_LENGTH - 1;
    if (command_code != CODE_WSD) return false;
    if (byte_count != WSD_LENGTH - 1) return true;
    std::int16_t sum = 0;
    for (std::int16_t i = 5; i < byte_count; ++i)
        sum = static_cast<std::int16_t>(sum + message_buffer[i]);
    return sum % 128 != 0;
}

// 1 when a write failed; the caller then stops.
int end_of_message(FILE* stream) {
    if (message_error || malformed_for_its_kind()) {
        send_reply(ERR);
        message_error = false;
        console_printf("MIDI COMUNICATION ERROR\n");
        in_message = false;
        return 0;
    }
    if (command_code == CODE_WSD) {
        store(EXCLUSIVE_END);
        if (accept_message(stream) != 0) return 1;
        console_printf("  ＷＳＤ ");
        console_printf("  %4d  バイト\n", byte_count);
        in_message = false;
        send_reply(ACK);
    } else if (command_code == CODE_DAT) {
        store(EXCLUSIVE_END);
        console_printf("  ＤＡＴ  ");
        if (verify_checksum(message_buffer, byte_count) != 0) {
            console_printf("  チェックサムエラー\n");
            send_reply(ERR);
        } else {
            if (accept_message(stream) != 0) return 1;
            console_printf("  %4d  バイト\n", byte_count);
            send_reply(ACK);
        }
        in_message = false;
    } else if (command_code == CODE_EOD) {
        store(EXCLUSIVE_END);
        if (accept_message(stream) != 0) return 1;
        console_printf("  ＥＯＤ  　%4d  バイト\n", byte_count);
        dump_done = true;
        in_message = false;
        send_reply(ACK);
    } else {
        // RJC, another command, or a message that ended before its command byte.
        console_printf("  コマンド・エラー\n");
        in_message = false;
        send_reply(ERR);
    }
    return 0;
}

int take_byte(std::int16_t byte, FILE* stream) {
    if (!in_message) {
        // Bytes between messages, a stray F7 among them, are dropped unseen.
        if (byte != EXCLUSIVE_START) return 0;
        in_message = true;
        message_error = false;
        command_code = COMMAND_NONE;
        byte_count = 0;
        store(byte);
        console_printf("ブロック　%4lld  を受信，", static_cast<long long>(block_number));
        return 0;
    }
    if (byte == EXCLUSIVE_START) {
        message_error = true;
    } else if (byte == EXCLUSIVE_END) {
        return end_of_message(stream);
    } else if (byte >= 0x80) {
        message_error = true;
    } else if (byte_count >= 1 && byte_count <= 3 && byte != EXPECTED_HEAD[byte_count]) {
        // Not stored: the bytes that follow are tested against the same offset.
        message_error = true;
    } else if (byte_count >= MESSAGE_CAPACITY - 1) {
        // No room left for this byte and the F7: the message (often two run
        // together behind a lost F7) is answered with ERR at its F7 instead
        // of running over the buffer.
        message_error = true;
    } else {
        if (byte_count == 4) command_code = static_cast<std::int16_t>((byte - 0x40) & 0xFF);
        store(byte);
    }
    return 0;
}

// An existing name that this user may not write counts as a read-only
// file: no question, and its opening fails as it would under MS-DOS. A file
// that no one may write is read-only for the superuser too, whom access()
// lets write anything; a directory is never a file to write.
bool may_be_written(const struct stat& info, const char* name) {
    if (S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return access(name, W_OK) == 0;
}

bool writable_file_exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && may_be_written(info, name);
}

bool read_only_file_exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && !may_be_written(info, name);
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
    in_message = false;
    message_error = false;
    command_code = COMMAND_NONE;
    dump_done = false;
    byte_count = 0;
    block_number = 1;
    total_bytes = 0;

    // The synthesizer starts whenever the user presses ENTER.
    std::int16_t byte;
    do {
        byte = mpu_read();
    } while (byte != EXCLUSIVE_START);
    for (;;) {
        if (take_byte(byte, stream) != 0) return 1;
        if (dump_done) return 0;
        byte = mpu_read_wait();
    }
}

int memgrab_main(int argc, char** argv) {
    if (make_dump_file_name(argc, argv) != 0) {
        print_usage();
        return 0;
    }
    setup_interface();
    if (writable_file_exists(dump_file_name) && ask_overwrite() != 0) return 0;
    print_instructions();

    FILE* stream =
        read_only_file_exists(dump_file_name) ? nullptr : std::fopen(dump_file_name, "wb");
    if (stream == nullptr) {
        console_printf("\n\nファイルをオープン出来ません\n\n\a");
        print_usage();
        return 0;
    }
    const int failed = receive_dump(stream);
    // A block the disk refuses may show only when the stream writes its
    // buffer out or closes: that is a write failure as well. The totals
    // tell the user the backup is safe, so it goes to the disk itself, not
    // only to the system's cache, before they are shown (a device that
    // keeps no such cache, /dev/null say, has nothing to sync).
    bool closed = true;
    if (failed == 0)
        closed = std::fflush(stream) == 0 && (fsync(fileno(stream)) == 0 || errno == EINVAL);
    closed = std::fclose(stream) == 0 && closed;
    if (failed != 0 || !closed) {
        console_printf("\n\n\t\aFile error\n\n");
        return 1;
    }
    console_printf("\n\n終了　　　          %4lld  ブロックを入力しました。\n\n",
                   static_cast<long long>(block_number - 1));
    console_printf("全入力データ数は　%6lld  バイトでした。\n\n",
                   static_cast<long long>(total_bytes));
    mpu_reset();
    return 0;
}
