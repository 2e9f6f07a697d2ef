/*
 * Checks the bounds and lifetime rules of Mapping against a fake range that stores bytes in a map
 * and counts the accesses that arrive. The map and the counter belong to the test, while the
 * Mapping owns the fake range, so a test can tell an access that was refused early from one that
 * got through. An access that fits arrives at base plus offset; one that does not is an error and
 * leaves the counter at zero.
 */
#include <gtest/gtest.h>

#include <map>

#include "hw/Mapping.h"

using namespace kova::hw;

namespace {

// Physical memory as a map of bytes, counting the accesses that reach it.
struct FakeRange : MappedRange {
    std::map<PhysAddr, uint8_t> &bytes;
    int &accesses;
    FakeRange(std::map<PhysAddr, uint8_t> &b, int &a) : bytes(b), accesses(a) {}
    Result<uint8_t> read8(PhysAddr address) override {
        ++accesses;
        return bytes[address];
    }
    Status write8(PhysAddr address, uint8_t value) override {
        ++accesses;
        bytes[address] = value;
        return {};
    }
    Result<uint32_t> read32(PhysAddr address) override {
        ++accesses;
        return uint32_t{bytes[address]} | uint32_t{bytes[address + 3]} << 24;
    }
    Status write32(PhysAddr address, uint32_t value) override {
        ++accesses;
        bytes[address] = static_cast<uint8_t>(value);
        return {};
    }
    Status readBytes(PhysAddr address, std::span<uint8_t> out) override {
        ++accesses;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = bytes[address + i];
        return {};
    }
    Status writeBytes(PhysAddr address, std::span<const uint8_t> in) override {
        ++accesses;
        for (size_t i = 0; i < in.size(); ++i)
            bytes[address + i] = in[i];
        return {};
    }
};

}  // namespace

TEST(HwMapping, AccessesInsideReachTheBusAtBasePlusOffset) {
    std::map<PhysAddr, uint8_t> bytes;
    int accesses = 0;
    Mapping m(0xD0000, 0x2000, std::make_unique<FakeRange>(bytes, accesses));
    ASSERT_TRUE(m.write8(0x1FFF, 0x5A).ok());
    EXPECT_EQ(bytes[0xD1FFF], 0x5A);
    EXPECT_EQ(*m.read8(0x1FFF), 0x5A);
    // 0x1FFC + 4 is 0x2000, so this is the last word that fits.
    EXPECT_TRUE(m.read32(0x1FFC).ok());
    uint8_t block[16];
    EXPECT_TRUE(m.readBytes(0x1FF0, block).ok());
    EXPECT_TRUE(m.writeBytes(0x2000, std::span<const uint8_t>()).ok());  // empty at the end
    // write8, read8, read32, readBytes and the empty writeBytes: the last one counts too, so an
    // empty block is passed on.
    EXPECT_EQ(accesses, 5);
}

TEST(HwMapping, AccessesOutsideAreRefusedAndNeverReachTheBus) {
    std::map<PhysAddr, uint8_t> bytes;
    int accesses = 0;
    Mapping m(0xD0000, 0x2000, std::make_unique<FakeRange>(bytes, accesses));
    uint8_t block[16];
    struct Case {
        const char *what;
        kova::platform::Status status;
    };
    // The accesses run while this array is built. 0x1FFD + 4 and 0x1FF1 + 16 both end at 0x2001,
    // one byte too far. UINT64_MAX - 2 plus 16 wraps around to 13, so a check that compares the
    // plain sum with the length would let it through.
    const Case cases[] = {
        {"byte past the end", m.write8(0x2000, 1)},
        {"word across the end", m.write32(0x1FFD, 1)},
        {"read word across the end",
         kova::platform::Status(m.read32(0x1FFE).ok() ? kova::platform::Status()
                                                      : m.read32(0x1FFE).error())},
        {"block across the end", m.readBytes(0x1FF1, block)},
        {"offset that wraps", m.writeBytes(UINT64_MAX - 2, block)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.error().code, kova::platform::winerror::kInvalidParameter);
        EXPECT_NE(c.status.error().message.find("outside the mapping"), std::string::npos);
    }
    EXPECT_FALSE(m.read8(0x2000).ok());
    EXPECT_EQ(accesses, 0);
    // Even a read would have left an entry, since the fake looks bytes up with operator[].
    EXPECT_TRUE(bytes.empty());
}

TEST(HwMapping, AnUnmappedMappingRefusesEverything) {
    std::map<PhysAddr, uint8_t> bytes;
    int accesses = 0;
    Mapping m(0xD0000, 0x2000, std::make_unique<FakeRange>(bytes, accesses));
    Mapping moved = std::move(m);
    EXPECT_TRUE(moved.valid());
    moved.unmap();
    EXPECT_FALSE(moved.valid());
    EXPECT_FALSE(moved.read8(0).ok());
    // Offset 0 was in range, so the error code has to name the lost mapping (kInvalidHandle) and
    // not the offset.
    EXPECT_EQ(moved.read8(0).error().code, kova::platform::winerror::kInvalidHandle);
    EXPECT_EQ(accesses, 0);
}
