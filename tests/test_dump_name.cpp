#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memgrab/dump_file.h"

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
        {{"memgrab", "c:\\synth\\backup"}, "C:\\SYNTH\\BACKUP.INT"},
        {{"memgrab", "dump", "other.txt"}, "DUMP.INT"},
        {{"memgrab", "/tmp/d10/backup"}, "/TMP/D10/BACKUP.INT"},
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
    const std::vector<std::vector<std::string>> cases = {
        {"memgrab"},
        {"memgrab", "dump.txt"},
        {"memgrab", "dump.int.bak"},
        {"memgrab", "dump."},
        {"memgrab", "..\\dump"},
        {"memgrab", "./dump"},
        {"memgrab", std::string(DUMP_FILE_NAME_SIZE, 'a')},
    };
    for (const auto& args : cases)
        EXPECT_EQ(make_name(args), 1) << (args.size() > 1 ? args[1] : "");
}

TEST(DumpFileName, TheLongestNameThatFitsIsTaken) {
    const std::string longest(DUMP_FILE_NAME_SIZE - 5, 'a');
    EXPECT_EQ(make_name({"memgrab", longest}), 0);
    EXPECT_EQ(std::string(dump_file_name), std::string(longest.size(), 'A') + ".INT");
}

}  // namespace
