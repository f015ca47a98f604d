/*
 * Checks how the device enumerations become text, by the stream operator and by describe with a
 * Log::ObjectDescriber. Both are run through small helpers that return the text written, for
 * values inside the name tables and outside them. The fixed numbers of some enumerators are
 * checked too.
 */
#include "Devices/DeviceTypes.h"

#include "Log/ObjectDescriber.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Devices;

namespace
{

template <class E>
std::string streamed(E value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <class E>
std::string described(E value)
{
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    // The unqualified call finds the overload that belongs to the type of the value.
    describe(value, describer);
    return out.str();
}

}  // namespace

TEST(DeviceTypes, NamesFollowTheTables)
{
    EXPECT_EQ(streamed(dcUnknown), "dcUnknown");
    EXPECT_EQ(streamed(dcPhysical), "dcPhysical");
    EXPECT_EQ(streamed(dcVirtual), "dcVirtual");
    EXPECT_EQ(streamed(btUnknown), "btUnknown");
    EXPECT_EQ(streamed(btUSB), "btUSB");
    EXPECT_EQ(streamed(btSATA), "btSATA");
    EXPECT_EQ(streamed(btOFANVME), "btOFANVME");
    EXPECT_EQ(streamed(btLoopback), "btLoopback");
    EXPECT_EQ(streamed(btOther), "btOther");
    EXPECT_EQ(streamed(ldtRemovableDisk), "ldtRemovableDisk");
    EXPECT_EQ(streamed(ldtOther), "ldtOther");
    EXPECT_EQ(streamed(pdtFixedDisk), "pdtFixedDisk");
    EXPECT_EQ(streamed(pdtCDDVD), "pdtCDDVD");
    // Numbers are fixed: other subsystems compare them.
    EXPECT_EQ(btNVME, 6);
    EXPECT_EQ(btOther, 10);
    EXPECT_EQ(pdtFloppy, 4);
    EXPECT_EQ(dcLogical, 2);
}

// Streaming such a value leaves no trace in the output, so describe is the form that shows a bad
// number. The negative values matter as much as the large ones: used as an index, -1 would read
// before the table.
TEST(DeviceTypes, ValuesOutsideTheTablesStreamNothingAndDescribeTheirNumber)
{
    EXPECT_EQ(streamed(static_cast<EDeviceClass>(4)), "");
    EXPECT_EQ(streamed(static_cast<EBusType>(-1)), "");
    EXPECT_EQ(streamed(static_cast<ELogicalDeviceType>(6)), "");
    EXPECT_EQ(streamed(static_cast<EPhysicalDeviceType>(99)), "");
    EXPECT_EQ(described(static_cast<EBusType>(12)), "(EBusType)12");
    EXPECT_EQ(described(static_cast<EDeviceClass>(7)), "(EDeviceClass)7");
    EXPECT_EQ(described(static_cast<ELogicalDeviceType>(6)), "(ELogicalDeviceType)6");
    EXPECT_EQ(described(static_cast<EPhysicalDeviceType>(-2)), "(EPhysicalDeviceType)-2");
    EXPECT_EQ(described(btUSB), "btUSB");
}
