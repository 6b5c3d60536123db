#include "memput/memput.h"

#include <cstdio>

#include "host/console.h"
#include "memgrab/dump_file.h"
#include "midi/exclusive.h"
#include "midi/mpu.h"

namespace {

constexpr std::int16_t REPLY_LENGTH = 6;
constexpr std::int16_t SEND_LIMIT = 5;

void print_error_report(const std::int16_t* reply_values) {
    for (std::int16_t i = 0; i < REPLY_LENGTH; ++i)
        console_printf("%4x,", static_cast<unsigned>(static_cast<std::uint16_t>(reply_values[i])));
    console_printf("\n\a  %x  受信エラー\n", static_cast<unsigned>(REPLY_LENGTH));
}

// The original read on to the end of the file without looking; a file that
// ends early would have sent whatever followed in memory. It stops instead,
// after the messages it has sent, and says why.
void print_read_failure(FILE* file) {
    if (std::ferror(file))
        console_printf("\a\n\nファイルを読み出せません。\n\n");
    else
        console_printf("\a\n\nファイルがＥＯＤの前で終わっています。\n\n");
}

}  // namespace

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
        if (send_count == SEND_LIMIT) return 1;

        std::int16_t value = mpu_read();
        for (long reads = 1; value != EXCLUSIVE_START && reads < REPLY_WAIT_READS; ++reads)
            value = mpu_read();
        if (value != EXCLUSIVE_START) {
            for (std::int16_t& entry : reply_values) entry = -1;
            print_error_report(reply_values);
            return 1;
        }
        reply_values[0] = value;
        for (std::int16_t i = 1; i < REPLY_LENGTH; ++i) reply_values[i] = mpu_read();

        // Only the command byte is looked at: an ACK or ERR counts whatever
        // its head and end.
        if (reply_values[4] == CMD_ACK) return 0;
        if (reply_values[4] == CMD_ERR) continue;
        print_error_report(reply_values);
        return 1;
    }
}

int load_dump() {
    FILE* file = std::fopen(dump_file_name, "rb");
    if (file == nullptr) {
        console_printf("ファイルオープン出来ません。\n\a");
        return 1;
    }
    std::uint8_t message[MESSAGE_CAPACITY];
    // Wider than the design's 16 bits, so that a file of more than 32767
    // messages still counts them as it sends them.
    std::int64_t block_number = 0;
    for (;;) {
        ++block_number;
        std::int16_t length = 0;

        int byte;
        do {
            byte = std::getc(file);
        } while (byte != EOF && byte != EXCLUSIVE_START);
        if (byte == EOF) break;
        message[length++] = EXCLUSIVE_START;

        // A second F0 is stored like any byte; the message runs to its F7.
        do {
            byte = std::getc(file);
            if (byte == EOF) break;
            if (length == MESSAGE_CAPACITY) {
                console_printf("\a\n\nブロックが３００バイトを超えています。\n\n");
                std::fclose(file);
                return 0;
            }
            message[length++] = static_cast<std::uint8_t>(byte);
        } while (byte != EXCLUSIVE_END);
        if (byte == EOF) break;

        console_printf("\tSend block no. %4lld\n", static_cast<long long>(block_number));
        if (send_block(message, length) != 0) {
            console_printf("\a\n\nＭＩＤＩ送信エラー\n\n");
            std::fclose(file);
            return 0;
        }
        // Bytes behind the EOD message are never read.
        if (length > 4 && message[4] == CMD_EOD) {
            std::fclose(file);
            return 0;
        }
    }
    print_read_failure(file);
    std::fclose(file);
    return 0;
}

int memput_main(int argc, char** argv) {
    if (make_dump_file_name(argc, argv) != 0) {
        print_usage();
        return 0;
    }
    print_instructions();
    setup_interface();
    if (load_dump() != 0) print_usage();
    return 0;
}
