// The bundle's ports file (lv2/PortsFile.h): what the bundle writer writes,
// the UI reads back, ranges to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lv2/PortsFile.h"

namespace {

using lv2ui::PortLine;

TEST(Lv2PortsFile, WhatIsWrittenReadsBackExactly)
{
    const std::vector<PortLine> ports = {
        {0, "gain", -90, 24},
        {1, "freq", 20, 20000},
        {2, "tiny", 1e-300, 0.1},
        {3, "in", std::nullopt, std::nullopt},  // an audio port
        {7, "wide", -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {4294967294u, "last", 0.30000000000000004, 1.0 / 3},
    };
    const std::vector<PortLine> read = lv2ui::parsePorts(lv2ui::portsText(ports));
    ASSERT_EQ(read.size(), ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(ports[i].symbol);
        EXPECT_EQ(read[i].index, ports[i].index);
        EXPECT_EQ(read[i].symbol, ports[i].symbol);
        EXPECT_EQ(read[i].minimum, ports[i].minimum);
        EXPECT_EQ(read[i].maximum, ports[i].maximum);
    }
}

TEST(Lv2PortsFile, LinesThatDoNotReadAreLeftOutAndBadRangesDropped)
{
    const std::vector<PortLine> read = lv2ui::parsePorts("0 a 0 1\n"
                                                         "\n"
                                                         "x b 0 1\n"            // no index
                                                         "2\n"                  // no symbol
                                                         "4294967295 c 0 1\n"   // past the indices
                                                         "5 d 1 0\n"            // a range the wrong way round
                                                         "6 e nan 1\n"          // not finite
                                                         "7 f 0\n"              // half a range
                                                         "8 g 1e400 2e400\n");  // beyond a double
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].symbol, "a");
    EXPECT_EQ(read[0].maximum, 1.0);
    for (size_t i = 1; i < read.size(); ++i) {
        EXPECT_FALSE(read[i].minimum) << read[i].symbol;
        EXPECT_FALSE(read[i].maximum) << read[i].symbol;
    }
    EXPECT_EQ(read[1].symbol, "d");
    EXPECT_EQ(read[4].symbol, "g");
}

}  // namespace
