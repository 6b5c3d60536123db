// The three programs in one binary: each keeps its own names in its own
// namespace, so their cores link together and each shows its own screens.
#include <gtest/gtest.h>

#include <string>

#include "host/console.h"
#include "memgrab/memgrab.h"
#include "memprep/memprep.h"
#include "memput/memput.h"

namespace {

std::string usage_of(void (*print_usage)()) {
    testing::internal::CaptureStdout();
    print_usage();
    return testing::internal::GetCapturedStdout();
}

TEST(ProgramsTogether, EachProgramShowsItsOwnUsage) {
    host::set_console_encoding(host::ConsoleEncoding::UTF8);
    const std::string memgrab_usage = usage_of(memgrab::print_usage);
    const std::string memput_usage = usage_of(memput::print_usage);
    const std::string memprep_usage = usage_of(memprep::print_usage);
    EXPECT_NE(memgrab_usage.find("MEMGRAB filename"), std::string::npos) << memgrab_usage;
    EXPECT_NE(memput_usage.find("MEMPUT filename"), std::string::npos) << memput_usage;
    EXPECT_NE(memprep_usage.find("MEMPREP  path"), std::string::npos) << memprep_usage;
}

}  // namespace
