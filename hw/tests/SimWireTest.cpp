/*
 * Checks the byte format of simulated bus requests and the memory file behind a simulated machine.
 * The wire tests encode a value, decode it and compare fields, then damage valid encodings to show
 * that the decoders refuse them. The arena test creates a memory file, attaches a second view to
 * it and checks that writes and window changes made through one view are seen through the other.
 */
#include <gtest/gtest.h>

#include "hw/MachineArena.h"
#include "hw/SimWire.h"
#include "tests/support/TempRoot.h"

using namespace kova::hw;
using namespace kova::hw::simwire;

TEST(HwSimWire, RequestsRoundTrip) {
    EXPECT_EQ(decodePort(encodePort({0x362, 0x5A}, true), true)->value, 0x5A);
    EXPECT_EQ(decodePort(encodePort({0x362, 0}, false), false)->port, 0x362);
    // The address needs 33 bits, so a decoder that kept only 32 would fail the comparison below.
    auto device = decodeDevice(encodeDevice({0x1E0280040ULL, 4, 0xA1B2C3D4}, true), true);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->address, 0x1E0280040ULL);
    EXPECT_EQ(device->value, 0xA1B2C3D4u);
    EXPECT_EQ(decodeBusArgs(encodeTranslate(2, 0xE0000000), true)->value, 0xE0000000u);
    EXPECT_EQ(decodeBusArgs(encodePciConfig(2, 11), false)->value, 11u);
    EXPECT_EQ(decodeRange(encodeRange({0xD0000, 0x2000}))->length, 0x2000u);
    // The two resources differ in kind, bus and size, and the second is the one checked, so the
    // decoder must step over the first entry by exactly its length.
    ClaimArgs claim{3,
                    {{ResourceKind::Port, BusInterface::Isa, 0, 0x360, 4},
                     {ResourceKind::Memory, BusInterface::Pci, 2, 0xE0000000, 0x40000}}};
    auto decoded = decodeClaim(encodeClaim(claim));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->owner, 3u);
    ASSERT_EQ(decoded->list.size(), 2u);
    EXPECT_EQ(decoded->list[1].busNumber, 2u);
    EXPECT_EQ(decoded->list[1].start, 0xE0000000u);
    auto dump = decodeDump(encodeDump({0xF000, 16, "p.B"}));
    EXPECT_EQ(dump->card, "p.B");
    EXPECT_EQ(decodeClaimAnswer(encodeClaimAnswer({true, "x"}))->detail, "x");
    EXPECT_EQ(decodeStrays(encodeStrays({5, 7}))->ports, 7u);
    auto fault = decodeLineFault(encodeLineFault({LineFaultArgs::kErrorRate, 1000, "l1"}));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->value, 1000u);
    EXPECT_EQ(fault->name, "l1");
}

TEST(HwSimWire, MalformedInputsDecodeToNothing) {
    // One byte too many is enough for a refusal: the decoder wants the exact length, not just a
    // minimum.
    std::vector<uint8_t> port = encodePort({1, 2}, true);
    port.push_back(0);
    EXPECT_FALSE(decodePort(port, true));
    EXPECT_FALSE(decodePort({}, false));
    EXPECT_FALSE(decodeDevice(encodeDevice({0, 2, 0}, false), false));  // width 2
    // The owner takes bytes 0 to 3 and the count bytes 4 to 7, so byte 8 is the kind of the first
    // resource.
    std::vector<uint8_t> claim = encodeClaim({0, {{}}});
    claim[8] = 2;  // no such resource kind
    EXPECT_FALSE(decodeClaim(claim));
    // Encoded afresh so that the count is the only thing wrong; byte 4 is its low byte.
    claim = encodeClaim({0, {{}}});
    claim[4] = 2;  // count says two, one follows
    EXPECT_FALSE(decodeClaim(claim));
    EXPECT_FALSE(decodeDump(encodeDump({0, kMaxDumpLength + 1, "a"})));
    // The leading byte is a yes or no, and 2 is neither.
    EXPECT_FALSE(decodeClaimAnswer(std::vector<uint8_t>{2}));
    // Seven bytes are one short of a 64-bit value.
    EXPECT_FALSE(decodeU64(std::vector<uint8_t>(7)));
    EXPECT_FALSE(decodeLineFault(encodeLineFault({6, 0, "l1"})));  // no such action
    EXPECT_FALSE(decodeLineFault(encodeLineFault({LineFaultArgs::kCut, 0, ""})));
    EXPECT_FALSE(decodeLineFault(encodeLineFault({LineFaultArgs::kHoldLow, 2, "a"})));
    EXPECT_FALSE(decodeLineFault(encodeLineFault({LineFaultArgs::kErrorRate, 1000000001, "l"})));
}

TEST(HwMachineArena, AttachRefusesWhatIsNotAMachinesMemory) {
    kova::testsupport::TempRoot root;
    // Neither eight bytes of text nor a longer file of zeros passes for a machine's memory, and a
    // missing file is an error rather than being created.
    kova::testsupport::writeFile(root / "short", "KOVAMEM1");
    EXPECT_FALSE(MachineArena::attach(root / "short").ok());
    kova::testsupport::writeFile(root / "zeros", std::string(0x2000, '\0'));
    EXPECT_FALSE(MachineArena::attach(root / "zeros").ok());
    EXPECT_FALSE(MachineArena::attach(root / "missing").ok());
    auto made = MachineArena::create(root / "memory", 2, 1);
    ASSERT_TRUE(made.ok());
    auto attached = MachineArena::attach(root / "memory");
    ASSERT_TRUE(attached.ok()) << attached.error().message;
    EXPECT_EQ(attached->isaCards(), 2u);
    EXPECT_EQ(attached->t440Cpus(), 1u);
    // Both views share the bytes and the decode table.
    made->setIsaWindow(1, 0xD0000, 3, false);
    // Card 1 shows page 3 at 0xD0000. Pages are 0x2000 bytes, so byte 5 of that page lies at
    // 0x6005 in the card's memory and is seen at address 0xD0005.
    made->isaMemory(1)[3 * 0x2000 + 5] = 0x77;
    ArenaDecode d = attached->decode(0xD0005);
    ASSERT_EQ(d.kind, ArenaDecode::Kind::Memory);
    EXPECT_EQ(*d.bytes, 0x77);
    // The run counts the bytes left up to the window's end: 8192 - 5 = 8187.
    EXPECT_EQ(d.run, 0x2000u - 5);
    // The first address after the 0x2000-byte window belongs to nobody.
    EXPECT_EQ(attached->decode(0xD2000).kind, ArenaDecode::Kind::Nothing);
    EXPECT_EQ(attached->decode(0x200000000ULL).kind, ArenaDecode::Kind::Device);
    // A file that grew or shrank behind the header is refused.
    std::filesystem::resize_file(root / "memory", std::filesystem::file_size(root / "memory") + 1);
    EXPECT_FALSE(MachineArena::attach(root / "memory").ok());
}
