#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "host/console.h"
#include "host/interrupt.h"

using namespace host;

namespace {

// Standard output sent to a temporary file for the life of the object.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What has reached the file, without flushing stdout first: shows what
    // the code under test flushed itself.
    std::string flushed() const {
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        ssize_t count = 0;
        while ((count = pread(fileno(file_), buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
            offset += count;
        }
        return text;
    }

  private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// Standard input replaced by a pipe that holds the given bytes and then ends.
class StdinFromPipe {
  public:
    explicit StdinFromPipe(const std::string& bytes) {
        saved_ = dup(STDIN_FILENO);
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    }
    ~StdinFromPipe() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StdinFromPipe(const StdinFromPipe&) = delete;
    StdinFromPipe& operator=(const StdinFromPipe&) = delete;

  private:
    int saved_ = -1;
};

// The encoding is process-wide; each test that prints sets it and puts the
// old one back.
class EncodingScope {
  public:
    explicit EncodingScope(ConsoleEncoding encoding) : saved_(console_encoding()) {
        set_console_encoding(encoding);
    }
    ~EncodingScope() { set_console_encoding(saved_); }
    EncodingScope(const EncodingScope&) = delete;
    EncodingScope& operator=(const EncodingScope&) = delete;

  private:
    ConsoleEncoding saved_;
};

std::string bytes_as_hex(const std::string& bytes) {
    std::string hex;
    char part[4];
    for (unsigned char byte : bytes) {
        std::snprintf(part, sizeof part, "%02X ", byte);
        hex += part;
    }
    if (!hex.empty()) hex.pop_back();
    return hex;
}

struct EncodeCase {
    const char* what;
    const char* utf8;
    const char* cp932_hex;
};

// The expected bytes were taken from Python's cp932 codec. Several of these
// characters are where the "Shift-JIS" tables of different systems part.
const EncodeCase ENCODE_CASES[] = {
    {"full-width hyphen-minus", "－", "81 7C"},
    {"minus sign, same code as the full-width hyphen-minus", "−", "81 7C"},
    {"half-width corner bracket stays one byte", "｢", "A2"},
    {"full-width closing corner bracket", "」", "81 76"},
    {"rightwards double arrow", "⇒", "81 CB"},
    {"right double quotation mark", "”", "81 68"},
    {"full-width tilde", "～", "81 60"},
    {"full-width yen sign, the last entry of the table", "￥", "81 8F"},
    {"ideographic space", "　", "81 40"},
    {"full-width M", "Ｍ", "82 6C"},
    {"multiplication sign", "×", "81 7E"},
    {"horizontal ellipsis", "…", "81 63"},
    {"half-width katakana, first and last", "｡ﾟ", "A1 DF"},
    {"NEC row 13 character", "①", "87 40"},
    {"JIS character that NEC row 13 repeats keeps its JIS code", "∵≒", "81 E6 81 E0"},
    {"not-sign takes the JIS code, not the NEC or IBM one", "￢", "81 CA"},
    {"IBM extension character takes the encoder's code", "ⅰ", "EE EF"},
    {"user-defined area", "\xEE\x80\x80", "F0 40"},
    {"usage", "使い方", "8E 67 82 A2 95 FB"},
    {"block", "ブロック", "83 75 83 8D 83 62 83 4E"},
    {"overwrite question", "上書きしていいですか（Ｙ／Ｎ）？",
     "8F E3 8F 91 82 AB 82 B5 82 C4 82 A2 82 A2 82 C5 82 B7 82 A9 81 69 82 78 81 5E 82 6D 81 6A "
     "81 48"},
    {"transfer title with ASCII blank", "データ転送 （ホスト⇒Ｄ－１０）",
     "83 66 81 5B 83 5E 93 5D 91 97 20 81 69 83 7A 83 58 83 67 81 CB 82 63 81 7C 82 50 82 4F 81 "
     "6A"},
    {"half-width opening and full-width closing bracket", "｢DATA TRANSFER」",
     "A2 44 41 54 41 20 54 52 41 4E 53 46 45 52 81 76"},
    {"escape sequences, bell, tab and backslash pass unchanged", "\x1B[K\a\t\\~\n\x1B[A",
     "1B 5B 4B 07 09 5C 7E 0A 1B 5B 41"},
    {"percent signs stay for printf", "%4d  %6ld", "25 34 64 20 20 25 36 6C 64"},
    {"character without a code page 932 form", "€¥", "3F 3F"},
    {"character beyond the Basic Multilingual Plane", "a\xF0\x9F\x8E\xB9z", "61 3F 7A"},
    {"byte that starts no UTF-8 sequence", "A\xFF!", "41 3F 21"},
    {"sequence cut off at the end", "A\xE3\x81", "41 3F 3F"},
};

TEST(ConsoleEncoding, ShiftJisBytesForEachCharacterAreCodePage932s) {
    for (const auto& c : ENCODE_CASES) {
        EXPECT_EQ(bytes_as_hex(encode_text(c.utf8, ConsoleEncoding::SHIFT_JIS)), c.cp932_hex)
            << c.what;
    }
}

TEST(ConsoleEncoding, Utf8TextPassesUnchanged) {
    const std::string text = "\x1B[2J使い方　：｢DATA TRANSFER」⇒－～\a\xFF";
    EXPECT_EQ(encode_text(text, ConsoleEncoding::UTF8), text);
}

// Text read from a file (a set's name) on a UTF-8 console. The expected
// characters were taken from Python's cp932 codec.
TEST(ConsoleEncoding, DataTextReadsCodePage932) {
    struct Case {
        const char* what;
        const char* bytes;
        const char* utf8;
        const char* shift_jis;  // nullptr: the bytes unchanged
    };
    const Case cases[] = {
        {"ASCII passes", "A~\\ z", "A~\\ z", nullptr},
        // The terminal's commands: no file may clear, retitle or reset it.
        {"escapes, bells, other controls and DEL", "\x1B[K\aA\x1B]0;t\x07\x0D\x7F\x01",
         "?[K?A?]0;t????", "?[K?A?]0;t????"},
        {"full-width letter and katakana", "\x82\x6C\x83\x75", "Ｍブ", nullptr},
        {"half-width katakana, first and last", "\xA1\xDF", "｡ﾟ", nullptr},
        {"NEC row 13", "\x87\x40", "①", nullptr},
        {"NEC row 13 duplicate of a JIS character", "\x87\x90", "≒", nullptr},
        {"IBM extension, NEC-selected and IBM codes alike", "\xEE\xEF\xFA\x40", "ⅰⅰ", nullptr},
        {"user-defined area", "\xF0\x40", "?@", nullptr},
        // 80H begins nothing: an 8-bit terminal's C1 control.
        {"single bytes without a character", "\x80\xA0\xFD\xFF", "????", "?\xA0\xFD\xFF"},
        {"unassigned pair keeps the byte behind its lead", "\x85\x40", "?@", nullptr},
        {"lead byte at the end", "A\x88", "A?", "A?"},
        {"a lead byte before a control", "\x9B\x1B[2J", "??[2J", "??[2J"},
        {"CSI as a lead byte before no trail byte",
         "\x9B"
         "2J",
         "?2J", "?2J"},
        {"9BH as a trail byte", "\x89\x9B", "央", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data_text(c.bytes, ConsoleEncoding::UTF8), c.utf8) << c.what;
        EXPECT_EQ(data_text(c.bytes, ConsoleEncoding::SHIFT_JIS),
                  c.shift_jis == nullptr ? c.bytes : c.shift_jis)
            << c.what;
    }
}

bool valid_utf8(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                  : 0;
        if (length == 0 || pos + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return false;
        pos += length;
    }
    return true;
}

// Whatever a file holds, the terminal gets well-formed UTF-8, and what
// shows is what the same characters written by the programs would show.
TEST(ConsoleEncoding, DataTextOfAnyTwoBytesIsValidUtf8ThatEncodesBack) {
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            const std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
            const std::string shown = data_text(bytes, ConsoleEncoding::UTF8);
            ASSERT_TRUE(valid_utf8(shown)) << std::hex << first << " " << second;
            const std::string again = encode_text(shown, ConsoleEncoding::SHIFT_JIS);
            ASSERT_EQ(data_text(again, ConsoleEncoding::UTF8), shown)
                << std::hex << first << " " << second;
        }
    }
}

struct LocaleCase {
    const char* what;
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    ConsoleEncoding expected;
};

const LocaleCase LOCALE_CASES[] = {
    {"LC_ALL wins over LANG", "ja_JP.UTF-8", nullptr, "C", ConsoleEncoding::UTF8},
    {"LC_ALL wins over LC_CTYPE", "C", "ja_JP.UTF-8", nullptr, ConsoleEncoding::SHIFT_JIS},
    {"empty LC_ALL falls through", "", "ja_JP.UTF-8", "C", ConsoleEncoding::UTF8},
    {"empty LC_ALL and LC_CTYPE fall through to LANG", "", "", "en_US.UTF-8",
     ConsoleEncoding::UTF8},
    {"LC_CTYPE wins over LANG", nullptr, "ja_JP.SJIS", "ja_JP.UTF-8", ConsoleEncoding::SHIFT_JIS},
    {"utf8 in small letters", nullptr, nullptr, "C.utf8", ConsoleEncoding::UTF8},
    {"UTF8 with a modifier", nullptr, nullptr, "de_DE.UTF8@euro", ConsoleEncoding::UTF8},
    {"Shift-JIS locale", nullptr, nullptr, "ja_JP.SJIS", ConsoleEncoding::SHIFT_JIS},
    {"plain C", nullptr, nullptr, "C", ConsoleEncoding::SHIFT_JIS},
    {"all unset", nullptr, nullptr, nullptr, ConsoleEncoding::SHIFT_JIS},
    {"all empty", "", "", "", ConsoleEncoding::SHIFT_JIS},
};

TEST(ConsoleEncoding, LocaleVariablesChooseTheEncoding) {
    for (const auto& c : LOCALE_CASES) {
        EXPECT_EQ(encoding_from_locale(c.lc_all, c.lc_ctype, c.lang), c.expected) << c.what;
    }
}

// One locale variable set (or unset) for the life of the object.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~EnvironmentVariable() { set(saved_ ? saved_->c_str() : nullptr); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    void set(const char* value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(ConsoleEncoding, EnvironmentIsReadInTheSameOrder) {
    for (const auto& c : LOCALE_CASES) {
        EnvironmentVariable lc_all("LC_ALL", c.lc_all);
        EnvironmentVariable lc_ctype("LC_CTYPE", c.lc_ctype);
        EnvironmentVariable lang("LANG", c.lang);
        EXPECT_EQ(encoding_from_environment(), c.expected) << c.what;
    }
}

TEST(ConsoleOutput, PrintfEncodesTheFormatButNotTheData) {
    // The data is the Shift-JIS form of a hiragana "a", as a set file holds it.
    const char* const raw_name = "\x82\xA0";
    {
        EncodingScope scope(ConsoleEncoding::SHIFT_JIS);
        StdoutCapture capture;
        console_printf("ブロック　%4d  を受信，%s\n", 7, raw_name);
        EXPECT_EQ(
            bytes_as_hex(capture.flushed()),
            "83 75 83 8D 83 62 83 4E 81 40 20 20 20 37 20 20 82 F0 8E F3 90 4D 81 43 82 A0 0A");
    }
    {
        EncodingScope scope(ConsoleEncoding::UTF8);
        StdoutCapture capture;
        console_printf("名前：%s\n", raw_name);
        EXPECT_EQ(capture.flushed(), "名前：\x82\xA0\n");
    }
}

TEST(ConsoleOutput, PrintfWritesLongOutputWhole) {
    EncodingScope scope(ConsoleEncoding::SHIFT_JIS);
    const std::string data(100000, 'x');
    StdoutCapture capture;
    console_printf("[%s]%c%d", data.c_str(), '\0', 42);
    EXPECT_EQ(capture.flushed(), "[" + data + "]" + std::string(1, '\0') + "42");
}

TEST(ConsoleOutput, PutcharWritesOneByteUnchanged) {
    StdoutCapture capture;
    console_putchar(0x07);
    console_putchar(0x82);
    console_putchar(0xA0);
    EXPECT_EQ(capture.flushed(), "\x07\x82\xA0");
}

TEST(ConsoleKeys, KeysFromAPipeComeOneByteAtATimeThenEnd) {
    StdinFromPipe input("a\xFF\x1Bq");
    StdoutCapture capture;
    EXPECT_EQ(console_read_key(), 'a');
    EXPECT_EQ(console_read_key(), 0xFF);
    EXPECT_EQ(console_read_key(), 0x1B);
    EXPECT_EQ(console_read_key(), 'q');
    EXPECT_EQ(console_read_key(), -1);
    EXPECT_EQ(console_read_key(), -1);
    EXPECT_EQ(capture.flushed(), "");
}

TEST(ConsoleKeys, EchoingReadWritesTheKeyAndNothingAtTheEnd) {
    StdinFromPipe input("xY");
    StdoutCapture capture;
    EXPECT_EQ(console_read_key_echo(), 'x');
    EXPECT_EQ(console_read_key_echo(), 'Y');
    EXPECT_EQ(console_read_key_echo(), -1);
    EXPECT_EQ(capture.flushed(), "xY");
}

TEST(ConsoleKeys, PendingOutputIsShownBeforeTheWait) {
    StdinFromPipe input("n");
    StdoutCapture capture;
    std::fputs("(Y/N)?", stdout);
    EXPECT_EQ(console_read_key(), 'n');
    EXPECT_EQ(capture.flushed(), "(Y/N)?");
}

// A pseudo-terminal whose slave side becomes a child's standard input and
// output; the test plays the user on the master side.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        tcgetattr(slave_, &initial_);
    }
    ~PseudoTerminal() {
        close(master_);
        close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // In the child: the terminal as standard input, output and error, and
    // with setsid as controlling terminal, so that Ctrl-C on it signals us.
    void attach_child(bool controlling) const {
        if (controlling) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
        }
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        close(master_);
        close(slave_);
    }

    termios settings() const {
        termios now{};
        tcgetattr(master_, &now);
        return now;
    }

    // Waits until the terminal is in the key-wait mode (or leaves it).
    bool wait_for_key_mode(bool wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (((settings().c_lflag & ICANON) == 0) == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void type(const std::string& keys) const {
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // What the child has written to the terminal until `until` appears, or
    // until nothing more has come for quiet_ms.
    std::string screen_until(const std::string& until, int quiet_ms = 5000) const {
        std::string text;
        pollfd poller{master_, POLLIN, 0};
        while (text.find(until) == std::string::npos && poll(&poller, 1, quiet_ms) > 0) {
            char buffer[256];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    const termios& initial() const { return initial_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    termios initial_{};
};

// A forked child that runs body and ends with its result. The destructor
// kills a child that is still there, so that a failed check leaves no
// process waiting for a key.
class ChildProcess {
  public:
    template <typename Body>
    explicit ChildProcess(Body body) {
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) _exit(body());
    }
    ~ChildProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code; -1 when the child did not end normally, or was still
    // running after the time limit.
    int exit_code() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

TEST(ConsoleKeys, KeyFromATerminalArrivesWithoutEnterAndSettingsComeBack) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.initial().c_lflag & ICANON);
    ASSERT_TRUE(terminal.initial().c_lflag & ECHO);

    ChildProcess child([&] {
        terminal.attach_child(false);
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        if (console_read_key() != 'a') return 1;
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        if (!same_settings(before, after)) return 2;
        console_putchar('|');
        if (console_read_key_echo() != 'b') return 3;
        tcgetattr(STDIN_FILENO, &after);
        if (!same_settings(before, after)) return 4;
        return 0;
    });

    ASSERT_TRUE(terminal.wait_for_key_mode(true));
    const termios waiting = terminal.settings();
    EXPECT_FALSE(waiting.c_lflag & ECHO);
    EXPECT_TRUE(waiting.c_lflag & ISIG);
    EXPECT_TRUE(waiting.c_oflag & OPOST);
    EXPECT_TRUE(waiting.c_oflag & ONLCR);
    EXPECT_EQ(waiting.c_cc[VMIN], 1);
    EXPECT_EQ(waiting.c_cc[VTIME], 0);
    terminal.type("a");
    EXPECT_EQ(terminal.screen_until("|"), "|") << "the terminal echoed the key";
    ASSERT_TRUE(terminal.wait_for_key_mode(true));
    terminal.type("b");

    EXPECT_EQ(child.exit_code(), 0);
    // Shown once: by the program, not by the terminal as well. The child has
    // ended, so all it wrote is there to read.
    EXPECT_EQ(terminal.screen_until("bb", 100), "b");
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial()));
}

TEST(ConsoleKeys, CtrlCDuringAKeyWaitRestoresTheTerminalAndEndsWith130) {
    PseudoTerminal terminal;
    ChildProcess child([&] {
        terminal.attach_child(true);
        install_interrupt_handler();
        console_read_key();
        return 1;
    });

    ASSERT_TRUE(terminal.wait_for_key_mode(true));
    terminal.type("\x03");
    EXPECT_NE(terminal.screen_until("interrupted\r\n").find("interrupted"), std::string::npos);
    EXPECT_EQ(child.exit_code(), 130);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial()));
}

TEST(ConsoleKeys, CtrlCPressedBeforeTheKeyReadEndsTheProgramThere) {
    ChildProcess child([] {
        StdinFromPipe input("y");
        install_interrupt_handler();
        raise(SIGINT);
        console_read_key();
        return 1;
    });
    EXPECT_EQ(child.exit_code(), 130);
}

}  // namespace
