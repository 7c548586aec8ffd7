// The line list of each protocol, the names the status line shows, and typed addresses.
#include <gtest/gtest.h>

#include "tool/online/line_names.h"

using namespace zm::online;

namespace {

TEST(LineNames, EachProtocolNamesItsOwnLines) {
    struct Case {
        int line;
        bool modbus;
        const char* name;
    };
    const Case cases[] = {
        {0, false, "COM 1"},       {7, true, "COM 8"},         {9, false, "SIM/ZM84"}, {18, true, "SIM/ZM84"},
        {18, false, ""},           {9, true, ""},              {40, false, "PROFIBUS 1"}, {43, true, "PROFIBUS 4"},
        {60, true, "ETHERNET"},    {60, false, ""},            {8, false, ""},         {61, true, ""},
        {93, true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(line_name(c.line, c.modbus), c.name) << c.line << " " << c.modbus;
    // The same position holds the simulator line of either protocol.
    EXPECT_EQ(line_position(18, true), line_position(9, false));
    EXPECT_EQ(line_at(line_position(18, true), false), 9);
    EXPECT_EQ(line_position(18, false), -1);
}

TEST(LineNames, AddressesAreClampedAndIpPartsOutsideTheirRangeRefused) {
    EXPECT_EQ(clamp_address(150, true), 150);
    EXPECT_EQ(clamp_address(150, false), 99);
    EXPECT_EQ(clamp_address(300, true), 247);
    EXPECT_EQ(clamp_address(-4, false), 0);
    bool extra = true;
    EXPECT_EQ(read_ip("192.168.0.100", &extra), "192.168.0.100");
    EXPECT_FALSE(extra);
    EXPECT_EQ(read_ip("1.2.3.4.5", &extra), "1.2.3.4");
    EXPECT_TRUE(extra);
    EXPECT_EQ(read_ip("", &extra), "0.0.0.0");
    EXPECT_EQ(read_ip("10.1", &extra), "10.1.0.0");
    EXPECT_EQ(read_ip("010.000.255.7"), "10.0.255.7");
    // A part that is no number from 0 to 255 stands for no address: refused, never wrapped
    // or clamped into one.
    for (const char* refused :
         {"10.0.300", "4294967296.0.0", "256.1.1.1", "-1.2.3.4", "1.x.7", "1. 2.3.4", "99999999999"}) {
        EXPECT_EQ(read_ip(refused), std::nullopt) << refused;
    }
}

} // namespace
