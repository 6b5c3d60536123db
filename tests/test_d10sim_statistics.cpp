// The statistics lines d10sim and the virtual-time runner print are read
// back by the benchmark: what is written is what is read.
#include <gtest/gtest.h>

#include <string>

#include "d10sim/statistics.h"

using namespace d10sim;

namespace {

TEST(Statistics, TheLinesReadBackAmongOtherOutputAsTheyWereWritten) {
    const CableFigures cable{23581, 552, 3, 1104000, 2000123, 10700456, 8631234};
    const std::string traffic = traffic_line(cable);
    EXPECT_EQ(traffic,
              "d10sim: traffic: to_synth_bytes=23581 from_synth_bytes=552 sensing_bytes=3 "
              "synth_delays_us=1104000 first_us=2000123 last_us=10700456 "
              "wire_limit_us=8631234\n");
    CableFigures read_cable;
    ASSERT_TRUE(read_traffic_line("d10sim: keys: ...\n" + traffic + "d10sim: bye\n", read_cable));
    EXPECT_EQ(traffic_line(read_cable), traffic);

    VirtualFigures run;
    run.cable = cable;
    run.cable.sensing_bytes = 0;  // not on the virtual line
    run.cable.synth_delays_us = 0;
    run.run_us = 10250000;
    run.wall_us = 118000;
    run.cpu_us = 117000;
    const std::string line = virtual_line(run);
    VirtualFigures read_run;
    ASSERT_TRUE(read_virtual_line("MPU_PORT=sim\n" + line, read_run));
    EXPECT_EQ(virtual_line(read_run), line);
    EXPECT_EQ(read_run.cable.first_us, 2000123u);
}

TEST(Statistics, ALineThatIsMissingOrLacksAFigureIsNotRead) {
    const std::string whole = traffic_line(CableFigures{1, 2, 3, 4, 5, 6, 7});
    for (const std::string& text :
         {std::string(), std::string("d10sim: bye\n"), "x" + whole,
          whole.substr(0, whole.find(" wire_limit_us")) + "\n",
          whole.substr(0, whole.find("first_us=") + 9) + "soon last_us=6 wire_limit_us=7\n"}) {
        SCOPED_TRACE(text);
        CableFigures figures;
        EXPECT_FALSE(read_traffic_line(text, figures));
    }
}

}  // namespace
