#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memgrab/dump_file.h"

using namespace memgrab;

namespace {

int make_name(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return make_dump_file_name(static_cast<int>(args.size()), argv.data());
}

TEST(DumpFileName, AcceptedNames) {
    const struct {
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{"memgrab", "dump"}, "DUMP.INT"},
        {{"memgrab", "dump.int"}, "DUMP.INT"},
        {{"memgrab", "DUMP.INT"}, "DUMP.INT"},
        {{"memgrab", "Dump.Int"}, "DUMP.INT"},
        {{"memgrab", "dump", "other.txt"}, "DUMP.INT"},
        // Directories are taken as written, dots and small letters alike.
        {{"memgrab", "/tmp/d10/backup"}, "/tmp/d10/BACKUP.INT"},
        {{"memgrab", "../backups/x"}, "../backups/X.INT"},
        {{"memgrab", "./x.int"}, "./X.INT"},
        {{"memgrab", "/home/me/.d10/Backup"}, "/home/me/.d10/BACKUP.INT"},
        // A backslash is an ordinary character of a Linux name.
        {{"memgrab", "c:\\synth\\backup"}, "C:\\SYNTH\\BACKUP.INT"},
        // Only a to z change, byte by byte: the second byte of a Shift-JIS
        // character in 61-7A changes too, bytes of 80 and above never.
        {{"memgrab", "\x83\x61\xe9"}, "\x83\x41\xe9.INT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_name(c.args), 0) << c.args[1];
        EXPECT_STREQ(dump_file_name, c.name);
    }
}

TEST(DumpFileName, RefusedNames) {
    const struct {
        std::vector<std::string> args;
        const char* reason;  // a word of the reason given
    } cases[] = {
        {{"memgrab"}, "no dump file"},
        {{"memgrab", "dump.txt"}, ".INT"},
        {{"memgrab", "dump.int.bak"}, ".INT"},
        {{"memgrab", "dump."}, ".INT"},
        {{"memgrab", "..\\dump"}, "no file name"},
        {{"memgrab", "dir.d/x.txt"}, ".INT"},
        // No file name at all, or only a directory.
        {{"memgrab", ""}, "no file name"},
        {{"memgrab", "backups/"}, "no file name"},
        {{"memgrab", "/"}, "no file name"},
        {{"memgrab", ".int"}, "no file name"},
        {{"memgrab", "dir/.INT"}, "no file name"},
        {{"memgrab", ".."}, "no file name"},
        {{"memgrab", "dir/."}, "no file name"},
        {{"memgrab", std::string(DUMP_FILE_NAME_SIZE, 'a')}, "too long"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.args.size() > 1 ? c.args[1] : "";
        EXPECT_EQ(make_name(c.args), 1) << shown;
        EXPECT_NE(std::string(dump_name_refusal).find(c.reason), std::string::npos)
            << shown << ": " << dump_name_refusal;
    }
}

TEST(DumpFileName, TheLongestNameThatFitsIsTaken) {
    const std::string longest(DUMP_FILE_NAME_SIZE - 5, 'a');
    EXPECT_EQ(make_name({"memgrab", longest}), 0);
    EXPECT_EQ(std::string(dump_file_name), std::string(longest.size(), 'A') + ".INT");
}

}  // namespace
