#include "memput/memput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "d10/bank.h"
#include "d10/dump_rules.h"
#include "d10/wording.h"
#include "host/console.h"
#include "host/dump_file.h"
#include "host/files.h"
#include "host/run_summary.h"
#include "host/transfer_progress.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"
#include "ports/interface.h"
#include "ports/no_answer.h"

namespace memput {

using namespace midi;
using namespace host;
using d10::quoted;
using namespace ports;

namespace {

constexpr std::int16_t REPLY_LENGTH = 6;
constexpr std::int16_t SEND_LIMIT = 5;
constexpr std::size_t READ_CHUNK = 65536;

void print_error_report(const std::int16_t* reply_values) {
    for (std::int16_t i = 0; i < REPLY_LENGTH; ++i)
        console_printf("%4x,", static_cast<unsigned>(static_cast<std::uint16_t>(reply_values[i])));
    console_printf("\n\a  %x  受信エラー\n", static_cast<unsigned>(REPLY_LENGTH));
}

// The designed and mended texts a refused file is shown with.
enum class FileText { CANNOT_READ, ENDS_BEFORE_EOD, LONGER_THAN_300 };

// Reports a file that is refused: the text on the screen, the reason kept
// for standard error.
DumpCheck refuse(const char* path, FileText text, const std::string& why) {
    if (text == FileText::CANNOT_READ)
        console_printf("\a\n\nファイルを読み出せません。\n\n");
    else if (text == FileText::ENDS_BEFORE_EOD)
        console_printf("\a\n\nファイルがＥＯＤの前で終わっています。\n\n");
    else
        console_printf("\a\n\nブロックが３００バイトを超えています。\n\n");
    DumpCheck check;
    check.result = DUMP_BROKEN;
    check.problem = quoted(path) + ": " + why + "; nothing was sent";
    return check;
}

}  // namespace

Memput program;

void print_usage() {
    console_printf("\n\nＭＥＭＰＵＴ．ＥＸＥ （Ｄ＿１０を初期化します。）\n\n");
    console_printf("使い方\n\n");
    console_printf("\tMEMPUT filename\n\n");
    console_printf("\t\t拡張子は”．ＩＮＴ”に固定です。（省略も可）\n\n");
}

void print_instructions() {
    console_printf("\n\n\nデータ転送 （ホスト⇒Ｄ－１０）\n\n");
    console_printf("  Ｄ－１０の操作方法\n\n\n");
    console_printf("    1.ユニットナンバーを１７にする．\n\n");
    console_printf("    2.｢DATA TRANSFER」を押す．\n\n");
    console_printf("    3.｢DISPLAY｣を押して「Handshake Bulk｣の画面に切り替える．\n\n");
    console_printf("    4.右カーソル・ボタンを押して，「H-shake Load sel」とする\n\n");
    console_printf("    5.転送データ\"ALL\"を選択する．\n\n");
    console_printf("    6.｢ENTER｣,｢WRITE｣,｢ENTER｣と押す．\n");
    console_printf("\n\a準備が出来たら何かキーを押してください。\n\n");
    // Any key, also the end of the input, goes on.
    console_read_key();
}

int send_block(const std::uint8_t* message, std::int16_t length) {
    std::int16_t reply_values[REPLY_LENGTH];
    std::int16_t send_count = 0;
    for (;;) {
        mpu_command_retry(MPU_CMD_SEND_SYSTEM);
        for (std::int16_t i = 0; i < length; ++i) mpu_write_retry(message[i]);
        ++send_count;
        // The fifth sending is not waited for: four ERR replies have come.
        if (send_count == SEND_LIMIT) {
            program.send_failure =
                "answered with ERR four times: the message does not come through "
                "whole (check the cables and the interface)";
            return 1;
        }

        std::int16_t value = mpu_read();
        for (long reads = 1; value != d10::EXCLUSIVE && reads < REPLY_WAIT_READS; ++reads)
            value = mpu_read();
        if (value != d10::EXCLUSIVE) {
            program.send_failure =
                "no answer " + no_answer_check(17, SynthScreen::handshake_load, false);
            for (std::int16_t& entry : reply_values) entry = -1;
            print_error_report(reply_values);
            return 1;
        }
        reply_values[0] = value;
        for (std::int16_t i = 1; i < REPLY_LENGTH; ++i) reply_values[i] = mpu_read();

        // Only the command byte is looked at: an ACK or ERR counts whatever
        // its head and end.
        if (reply_values[4] == d10::ACK) return 0;
        if (reply_values[4] == d10::ERR) continue;
        program.send_failure =
            reply_values[4] == d10::RJC
                ? std::string("rejected by the synthesizer (RJC): the load is over")
                : "an answer that is no ACK, ERR or RJC " +
                      no_answer_check(17, SynthScreen::handshake_load, false);
        print_error_report(reply_values);
        return 1;
    }
}

DumpCheck check_dump(const char* path) {
    const int fd = open_file(path, O_RDONLY);
    if (fd < 0) {
        DumpCheck check;
        check.problem = "cannot open " + quoted(path) + ": " + std::strerror(errno);
        console_printf("ファイルオープン出来ません。\n\a");
        return check;
    }
    // The file up to the end of its EOD message; nothing behind the EOD is
    // read. Bounded: a dump is about 25 KB (44 KB from a D-20), so a file
    // that holds no EOD within DUMP_FILE_LIMIT bytes is no dump, however
    // long it is (a 2 GB file, /dev/zero).
    std::vector<std::uint8_t> data;
    long filled = 0;
    d10::DumpRules rules;
    for (;;) {
        if (filled == DUMP_FILE_LIMIT) {
            close(fd);
            return refuse(path, FileText::CANNOT_READ,
                          "no EOD message in its first " + std::to_string(DUMP_FILE_LIMIT) +
                              " bytes: not a dump file (a dump is about 25 KB)");
        }
        const std::size_t room =
            std::min<std::size_t>(READ_CHUNK, static_cast<std::size_t>(DUMP_FILE_LIMIT - filled));
        data.resize(static_cast<std::size_t>(filled) + room);
        const ssize_t count = read_file_bytes(fd, data.data() + filled, room);
        if (count < 0) {
            const std::string reason = std::strerror(errno);
            close(fd);
            return refuse(
                path, FileText::CANNOT_READ,
                "cannot read it at byte offset " + std::to_string(filled) + ": " + reason);
        }
        using Verdict = d10::DumpRules::Verdict;
        Verdict verdict = Verdict::reading;
        for (long i = filled; i < filled + count && verdict == Verdict::reading; ++i)
            verdict = rules.take(data[static_cast<std::size_t>(i)]);
        filled += count;
        if (count == 0) verdict = rules.end_of_file();
        if (verdict == Verdict::reading) continue;
        close(fd);
        if (verdict == Verdict::whole) {
            data.resize(rules.end());
            DumpCheck check;
            check.result = DUMP_WHOLE;
            check.bytes = std::move(data);
            check.messages = rules.messages();
            return check;
        }
        return refuse(path,
                      verdict == Verdict::too_long     ? FileText::LONGER_THAN_300
                      : verdict == Verdict::before_eod ? FileText::ENDS_BEFORE_EOD
                                                       : FileText::CANNOT_READ,
                      rules.why());
    }
}

int check_dump() {
    program.dump = check_dump(dump_file_name);
    return program.dump.result;
}

const std::string& dump_file_problem() {
    return program.dump.problem;
}

int load_dump() {
    // Wider than the design's 16 bits, so that a file of more than 32767
    // messages still counts them as it sends them.
    const std::vector<std::uint8_t>& dump_data = program.dump.bytes;
    const long dump_size = static_cast<long>(dump_data.size());
    const int dump_messages = program.dump.messages;
    std::int64_t block_number = 0;
    long at = 0;
    TransferProgress progress;
    progress.start(static_cast<std::uint64_t>(dump_messages));
    while (at < dump_size) {
        // The messages as the check took them: from each F0 to its F7.
        while (dump_data[at] != d10::EXCLUSIVE) ++at;
        long end = at + 1;
        while (dump_data[end] != d10::END_OF_EXCLUSIVE) ++end;
        const std::uint8_t* message = dump_data.data() + at;
        const auto length = static_cast<std::int16_t>(end + 1 - at);
        at = end + 1;

        ++block_number;
        progress.reach(static_cast<std::uint64_t>(block_number));
        console_printf_beside(progress.now(), "\tSend block no. %4lld\n",
                              static_cast<long long>(block_number));
        if (send_block(message, length) != 0) {
            console_printf("\a\n\nＭＩＤＩ送信エラー\n\n");
            // A flood fills the counted wait for a reply long before the
            // link's bound: the interface is named, not the synthesizer.
            host_check_interface_input();
            summary_failed("memput", "at message " + std::to_string(block_number) + " of " +
                                         std::to_string(dump_messages) + ": " +
                                         program.send_failure);
            return 1;
        }
    }
    summary_done("memput", std::to_string(dump_messages) + " messages (" +
                               std::to_string(dump_size) + " bytes) put into the synthesizer");
    return 0;
}

int memput_main(int argc, char** argv) {
    if (make_dump_file_name(argc, argv) != 0) {
        print_usage();
        if (argc < 2) {
            console_note("memput: no dump file named (memput NAME puts NAME.INT back)");
            return 1;
        }
        // A bank of another form (a .syx, a .mid, a set) is no handshake
        // dump: the tools that take it are named.
        const auto kind = d10::bank_kind_of_name(argv[1]);
        if (kind && *kind != d10::BankKind::dump) {
            const std::string word = argv[1];
            // The extension's "." is the last one.
            const std::string stem = word.substr(0, word.rfind('.'));
            console_note(
                "memput: \"%s\": %s; memload %s writes it into the synthesizer, or "
                "memconv %s %s.INT makes a dump file of it",
                word.c_str(), dump_name_refusal, word.c_str(), word.c_str(), stem.c_str());
            return 1;
        }
        console_note("memput: \"%s\": %s", argv[1], dump_name_refusal);
        return 1;
    }
    // The whole file is read and checked before the user prepares the
    // panel: a broken file sends nothing.
    const int file = check_dump();
    if (file != DUMP_WHOLE) {
        if (file == DUMP_UNOPENED) print_usage();
        console_note("memput: %s", program.dump.problem.c_str());
        return 1;
    }
    host_open_interface();
    print_instructions();
    setup_interface();
    return load_dump() == 0 ? 0 : 1;
}

}  // namespace memput
