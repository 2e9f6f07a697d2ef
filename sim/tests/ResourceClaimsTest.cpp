/*
 * Checks how claims on port and memory ranges are granted, refused, replaced and released. Claims
 * are kept by client number and list number: a new list replaces the one under the same pair, and
 * conflicts are looked for among the reserved ranges and other clients' lists. The last test goes
 * through bus objects, where each bus acts as a client of its own and gives up its claims when
 * destroyed.
 */
#include <gtest/gtest.h>

#include "sim/ResourceClaims.h"
#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;

namespace {

hw::ResourceRange ports(uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Port, hw::BusInterface::Isa, 0, start, length};
}
hw::ResourceRange isaMemory(uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Memory, hw::BusInterface::Isa, 0, start, length};
}
hw::ResourceRange pciMemory(uint32_t bus, uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Memory, hw::BusInterface::Pci, bus, start, length};
}

// Reserved ranges are given by first and last address, both included, unlike the start and length
// of a claim. The last argument is the offset added to a PCI bus address before it is compared.
ResourceClaims claims() {
    return ResourceClaims({{0x3F8, 0x3FF}}, {{0xC8000, 0xC9FFF}}, 0x1000000);
}

}  // namespace

TEST(SimResourceClaims, OverlapWithReservedRangesConflicts) {
    struct Case {
        hw::ResourceRange range;
        bool conflict;
    };
    // The pairs sit on the edges: 4 ports from 0x3F4 end at 0x3F7, just below the reserved 0x3F8,
    // and a fifth touches it. The PCI start is negative before conversion and wraps; adding the
    // offset wraps it back to 0xC8000.
    const Case cases[] = {
        {ports(0x3F8, 1), true},
        {ports(0x3F4, 4), false},
        {ports(0x3F4, 5), true},
        {ports(0x3FF, 8), true},
        {isaMemory(0xC8000, 0x2000), true},
        {isaMemory(0xCA000, 0x2000), false},
        {isaMemory(0xC6000, 0x2001), true},
        {ports(0xC8000, 4), false},                    // ports are not memory
        {pciMemory(0, 0xC8000 - 0x1000000, 4), true},  // PCI memory is compared where it lands
        {isaMemory(0xC8000, 0), false},                // an empty range holds nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.start);
        // A new table per case keeps a range granted earlier from affecting the next answer.
        ResourceClaims held = claims();
        hw::ClaimAnswer answer = held.claim(1, 0, {c.range});
        EXPECT_EQ(answer.conflict, c.conflict) << answer.detail;
        if (c.conflict) {
            EXPECT_NE(answer.detail.find("another driver"), std::string::npos);
        }
    }
}

TEST(SimResourceClaims, ClientsConflictWithEachOtherButNotWithThemselves) {
    ResourceClaims held = claims();
    EXPECT_FALSE(held.claim(1, 0, {ports(0x360, 4), isaMemory(0xD0000, 0x2000)}).conflict);
    EXPECT_FALSE(held.claim(1, 1, {isaMemory(0xD0000, 0x2000)}).conflict);  // its own
    // Port 0x362 lies inside client 1's 0x360 to 0x363, while 0x364 below is the first port after
    // it.
    hw::ClaimAnswer other = held.claim(2, 0, {ports(0x362, 1)});
    EXPECT_TRUE(other.conflict);
    EXPECT_NE(other.detail.find("another client"), std::string::npos);
    EXPECT_FALSE(held.claim(2, 0, {ports(0x364, 4)}).conflict);
}

TEST(SimResourceClaims, NewClaimReplacesEmptyReleasesAndConflictKeepsTheOld) {
    ResourceClaims held = claims();
    ASSERT_FALSE(held.claim(1, 0, {ports(0x360, 4)}).conflict);
    ASSERT_FALSE(held.claim(1, 0, {ports(0x280, 4)}).conflict);  // replaces 0x360
    EXPECT_FALSE(held.claim(2, 0, {ports(0x360, 4)}).conflict);
    EXPECT_TRUE(held.claim(2, 0, {ports(0x280, 4)}).conflict);
    // The refused claim left client 2 holding 0x360.
    EXPECT_TRUE(held.claim(1, 5, {ports(0x360, 1)}).conflict);
    ASSERT_FALSE(held.claim(1, 0, {}).conflict);  // releases 0x280
    EXPECT_FALSE(held.claim(3, 0, {ports(0x280, 4)}).conflict);
}

TEST(SimResourceClaims, ReleasingAClientFreesEveryListItHeld) {
    ResourceClaims held = claims();
    ASSERT_FALSE(held.claim(7, 0, {ports(0x360, 4)}).conflict);
    ASSERT_FALSE(held.claim(7, 1, {pciMemory(2, 0xE0000000, 0x40000)}).conflict);
    // Lists are counted, not clients: client 7 alone accounts for both.
    EXPECT_EQ(held.holders(), 2u);
    held.release(7);
    EXPECT_EQ(held.holders(), 0u);
    EXPECT_FALSE(held.claim(8, 0, {ports(0x360, 4), pciMemory(2, 0xE0000000, 0x40000)}).conflict);
}

TEST(SimResourceClaims, EachInProcessBusIsItsOwnClaimant) {
    kova::sim::testing::TestMachine t("[reserved]\nports = 0x3F8-0x3FF\n");
    auto second = makeInProcessBus(t.machine());
    ASSERT_FALSE(t.bus().claimResources(0, {ports(0x360, 4)})->conflict);
    EXPECT_TRUE(second->claimResources(0, {ports(0x360, 4)})->conflict);
    EXPECT_TRUE(second->claimResources(0, {ports(0x3F8, 4)})->conflict);
    // Both of this bus's claims were refused, so it holds nothing when it goes.
    second.reset();
    auto third = makeInProcessBus(t.machine());
    ASSERT_FALSE(third->claimResources(0, {ports(0x280, 4)})->conflict);
    third.reset();  // a client that goes away gives its claim up
    // Uses list 1, so the ports at 0x360 claimed under list 0 stay held.
    EXPECT_FALSE(t.bus().claimResources(1, {ports(0x280, 4)})->conflict);
}
