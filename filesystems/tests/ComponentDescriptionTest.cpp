/*
 * Checks the text that components and partition-table entries produce for log lines. A helper runs
 * a value through a describer into a string, and the test searches that string for name=value
 * fragments, so the text around them is left open.
 */
#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/ComponentMasterBootRecord.h"
#include "FileSystems/MBRPartitionTableEntry.h"
#include "Log/ObjectDescriber.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace FileSystems;

namespace
{

template <class T>
std::string description(const T& value)
{
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeValue(value, describer);
    return out.str();
}

}  // namespace

// Log lines show components through their descriptions; through a base reference the most
// derived class describes itself.
TEST(ComponentDescription, FieldsUnderTheirNames)
{
    ComponentMasterBootRecord mbr(0);
    mbr.addPartition(Utils::Extent(2048, 4096), 7, true);
    const Component& base = mbr;
    const std::string text = description(base);
    EXPECT_NE(text.find("ComponentMasterBootRecord:"), std::string::npos) << text;
    // The leading space makes the fragment match from the start of a field name, not the tail of a
    // longer one.
    EXPECT_NE(text.find(" SectorRange="), std::string::npos) << text;
    EXPECT_NE(text.find(" Partitions=[(list:1)"), std::string::npos) << text;
    EXPECT_NE(text.find(" Type=7 Active=1"), std::string::npos) << text;

    ComponentFATDirectory directory(10);
    directory.setStart(true, false, 35);
    directory.setSectorCounts(4, 124);
    const std::string dir = description(static_cast<const Component&>(directory));
    EXPECT_NE(dir.find(" ValidSectorCount=4 ZeroSectorCount=124 SelfReferenceClusterIndex=35"), std::string::npos) << dir;
    EXPECT_EQ(dir.find("Entries"), std::string::npos) << dir;

    uint8_t sector[512] = {};
    sector[446] = 0x80;
    sector[450] = 0x0C;
    // The four bytes from 454 are little-endian, so 0x00, 0x08, 0, 0 read as 0x0800 = 2048; the
    // numbers print in decimal, which turns 0x80 and 0x0C into 128 and 12.
    sector[454] = 0x00;
    sector[455] = 0x08;
    const std::string entry = description(MBRPartitionTableEntry::decode(sector, 0));
    EXPECT_NE(entry.find("Status=128"), std::string::npos) << entry;
    EXPECT_NE(entry.find("PartitionType=12"), std::string::npos) << entry;
    EXPECT_NE(entry.find("FirstAbsoluteSectorLBA=2048"), std::string::npos) << entry;
}
