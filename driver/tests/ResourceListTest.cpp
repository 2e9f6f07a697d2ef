/*
 * Checks the bytes of an encoded resource list and that claimOf turns them back into ranges. A
 * list is a 20-byte header, which carries the interface, the bus and the number of ranges,
 * followed by 16 bytes for each range. Numbers are little-endian.
 */
#include "driver/ResourceList.h"

#include <gtest/gtest.h>

namespace kova::driver {
namespace {

TEST(ResourceList, IsaListLayout) {
    const PartialResource ranges[] = {{hw::ResourceKind::Port, 0x360, 4},
                                      {hw::ResourceKind::Memory, 0xD0000, 8192}};
    auto list = encodeResourceList(hw::BusInterface::Isa, 0, ranges);
    ASSERT_EQ(list.size(), 20u + 32u);
    const std::vector<uint8_t> header = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 20), header);
    // The start 0x360 is stored as 60 03 from byte 4, and the length 4 from byte 12.
    const std::vector<uint8_t> port = {1, 1, 1, 0, 0x60, 0x03, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(list.begin() + 20, list.begin() + 36), port);
    // The length 8192 is 0x2000, stored as 00 20 from byte 12.
    const std::vector<uint8_t> memory = {3, 1, 0, 0, 0, 0, 0x0D, 0, 0, 0, 0, 0, 0, 0x20, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(list.begin() + 36, list.end()), memory);

    hw::ResourceList claim = claimOf(list);
    ASSERT_EQ(claim.size(), 2u);
    EXPECT_EQ(claim[0].kind, hw::ResourceKind::Port);
    EXPECT_EQ(claim[0].start, 0x360u);
    EXPECT_EQ(claim[0].length, 4u);
    EXPECT_EQ(claim[1].kind, hw::ResourceKind::Memory);
    EXPECT_EQ(claim[1].interface, hw::BusInterface::Isa);
}

TEST(ResourceList, T440ListIsThirtySixBytesOnItsBus) {
    const PartialResource memory{hw::ResourceKind::Memory, 0xF0100000, 0x40000};
    auto list = encodeResourceList(hw::BusInterface::Pci, 2, {&memory, 1});
    ASSERT_EQ(list.size(), 36u);
    hw::ResourceList claim = claimOf(list);
    ASSERT_EQ(claim.size(), 1u);
    EXPECT_EQ(claim[0].interface, hw::BusInterface::Pci);
    EXPECT_EQ(claim[0].busNumber, 2u);
    EXPECT_EQ(claim[0].start, 0xF0100000u);
    EXPECT_EQ(claim[0].length, 0x40000u);
}

TEST(ResourceList, EmptyListGivesEverythingBack) {
    auto list = emptyResourceList();
    // The empty list is as long as a list of one range, 20 + 16 bytes, so its size does not tell
    // that it is empty.
    EXPECT_EQ(list.size(), 36u);
    EXPECT_TRUE(claimOf(list).empty());
}

}  // namespace
}  // namespace kova::driver
