// The host bus on a tree of ordinary files that stands in for a PC's /dev, /sys and /proc.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "common/protocol/T440Identity.h"
#include "hw/host/HostBus.h"
#include "tests/support/FakeHostTree.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

using testsupport::FakeHostTree;

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Gives each test its own fake host with PCI buses 0 to 2, a T440 at bus 2 slot 11 and two devices
// that must not be taken for one. Most checks write on one side, bus or file, and look on the
// other.
class HostBusTest : public ::testing::Test {
  protected:
    HostBusTest() : tree(root / "host", 3) {
        tree.addT440(2, 11, 2);
        // A network card with ports and memory of its own, and a device of the T440's
        // vendor that is not a T440.
        tree.addFunction(0, 3, 0x8086, 0x100E, 0x8086,
                         {{1, 0xFD000000, 0xFD000000, 0x20000, 0x20000}});
        // Vendor and device ids are those the T440 has (compare the addFunction call in
        // HostBusFiles). Among the ids only 0x1234 in place of 0x4B56 sets it apart, so a scan
        // that stops at the first two would find a false card.
        tree.addFunction(1, 5, 0x11B0, 0x0002, 0x1234,
                         {{1, 0xF0000000, 0xF0000000, 0x100000, 0x100000}});
    }

    // A failed open is recorded and answered with null, since ASSERT macros do not work in a
    // function that returns a value. Callers must therefore check the pointer first. Buses opened
    // here share one run folder, through which they see each other's claims.
    std::unique_ptr<hw::Bus> open() {
        auto bus = hw::openHostBus(hw::HostTree{tree.root()}, root / "run/kova");
        if (!bus) {
            ADD_FAILURE() << bus.error().message;
            return nullptr;
        }
        return std::move(bus).value();
    }

    // Must stay declared before tree, whose constructor uses it, and so also outlives it.
    testsupport::TempRoot root;
    FakeHostTree tree;
};

TEST_F(HostBusTest, IsaWindowReadsAndWritesTheBytesOfTheMemoryFile) {
    auto bus = open();
    ASSERT_TRUE(bus);
    auto window = bus->map(0xD0000, 0x2000);
    ASSERT_TRUE(window.ok()) << window.error().message;
    ASSERT_TRUE(window->write8(0x10, 0xA5).ok());
    ASSERT_TRUE(window->write32(0x20, 0x11223344).ok());
    const std::vector<uint8_t> text = {'B', 'S', 'C'};
    // Offset 0x1FFD plus 3 bytes ends exactly at the window length 0x2000.
    ASSERT_TRUE(window->writeBytes(0x1FFD, text).ok());
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD0010, 1), std::vector<uint8_t>{0xA5});
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD0020, 4),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD1FFD, 3), text);
    // Nothing around the window changed.
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xCFFFF, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD2000, 1), std::vector<uint8_t>{0});

    // Bytes put into the file after the mapping was made must show through it, so the window
    // cannot be a copy taken at map time.
    tree.putBytes(tree.devMem(), 0xD0100, {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(*window->read8(0x100), 0x01);
    EXPECT_EQ(*window->read32(0x100), 0x04030201u);
    std::vector<uint8_t> out(4);
    ASSERT_TRUE(window->readBytes(0x101, {out.data(), 3}).ok());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x02, 0x03, 0x04, 0x00}));
}

TEST_F(HostBusTest, AWindowAtAnUnalignedAddressReachesItsOwnBytes) {
    auto bus = open();
    ASSERT_TRUE(bus);
    // 0xD0010 is no page boundary, where a file mapping has to begin. Offset 0 must still mean
    // 0xD0010, not the start of its page.
    auto window = bus->map(0xD0010, 0x20);
    ASSERT_TRUE(window.ok()) << window.error().message;
    ASSERT_TRUE(window->write8(0, 0x7E).ok());
    EXPECT_EQ(tree.bytesOf(tree.devMem(), 0xD0010, 1), std::vector<uint8_t>{0x7E});
}

TEST_F(HostBusTest, PortBytesLandAtTheirOffsetOfThePortFile) {
    auto bus = open();
    ASSERT_TRUE(bus);
    ASSERT_TRUE(bus->portWrite(0x361, 0x5A).ok());
    ASSERT_TRUE(bus->portWrite(0xFFFF, 0x99).ok());
    EXPECT_EQ(tree.bytesOf(tree.devPort(), 0x361, 1), std::vector<uint8_t>{0x5A});
    EXPECT_EQ(tree.bytesOf(tree.devPort(), 0xFFFF, 1), std::vector<uint8_t>{0x99});
    EXPECT_EQ(tree.bytesOf(tree.devPort(), 0x360, 1), std::vector<uint8_t>{0});
    tree.putBytes(tree.devPort(), 0x302, {0xC3});
    EXPECT_EQ(*bus->portRead(0x302), 0xC3);
}

TEST_F(HostBusTest, AT440RangeMapsItsResourceFile) {
    auto bus = open();
    ASSERT_TRUE(bus);
    const auto folder = tree.functionFolder(2, 11);
    struct Case {
        uint64_t busAddress;
        uint64_t length;
        const char *file;
        uint64_t fileOffset;
    };
    for (const Case &c :
         {Case{0xE0000000, 0x40000, "resource1", 0}, Case{0xE0080000, 16, "resource1", 0x80000},
          Case{0xE0100000, 0x40000, "resource2", 0}, Case{0xE0200000, 256, "resource0", 0}}) {
        SCOPED_TRACE(c.file);
        auto physical = bus->translateBusAddress(2, c.busAddress);
        ASSERT_TRUE(physical.ok()) << physical.error().message;
        auto range = bus->map(*physical, c.length);
        ASSERT_TRUE(range.ok()) << range.error().message;
        // Writing the last four bytes proves that the range is reachable up to its end. For file
        // offset 0x80000 the value is 0xCAFE0080, stored as 80 00 FE CA.
        ASSERT_TRUE(
            range->write32(c.length - 4, 0xCAFE0000u + static_cast<uint32_t>(c.fileOffset >> 12))
                .ok());
        auto bytes = tree.bytesOf(folder / c.file, c.fileOffset + c.length - 4, 4);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(bytes[3], 0xCA);
        EXPECT_EQ(bytes[2], 0xFE);
        // Nothing went to /dev/mem.
        EXPECT_EQ(tree.bytesOf(tree.devMem(), 0, 1), std::vector<uint8_t>{0});
    }
}

TEST_F(HostBusTest, TranslationTakesTheRegionsOfTheDeviceOnThatBus) {
    auto bus = open();
    ASSERT_TRUE(bus);
    struct Case {
        uint32_t bus;
        uint64_t busAddress;
        std::optional<uint64_t> physical;
    };
    // The bus 2 cases hit the first byte, an inner byte and the last byte of regions: 0xE0200FFF
    // is still in, 0xE0201000 is one past the end. 0xFD000000 belongs to the network card, which
    // decodes it on bus 0 alone. Bus 3 is the first one the tree lacks.
    for (const Case &c : {Case{2, 0xE0000000, 0xFE000000}, Case{2, 0xE00FFFFF, 0xFE0FFFFF},
                          Case{2, 0xE0100010, 0xFE100010}, Case{2, 0xE0200FFF, 0xFE200FFF},
                          Case{2, 0xE0201000, std::nullopt}, Case{2, 0xFD000000, std::nullopt},
                          Case{0, 0xFD000004, 0xFD000004}, Case{0, 0xE0000000, std::nullopt},
                          Case{3, 0xE0000000, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.bus << " " << std::hex << c.busAddress);
        auto physical = bus->translateBusAddress(c.bus, c.busAddress);
        ASSERT_EQ(physical.ok(), c.physical.has_value());
        if (c.physical) {
            EXPECT_EQ(*physical, *c.physical);
        } else {
            EXPECT_TRUE(contains(physical.error().message,
                                 c.bus == 3 ? "PCI bus 3 does not exist" : "decodes bus address"))
                << physical.error().message;
        }
    }
}

TEST_F(HostBusTest, APciScanFindsExactlyTheT440Functions) {
    auto bus = open();
    ASSERT_TRUE(bus);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    uint32_t buses = 0;
    // Slot 0 answers with an empty vector when the bus does not exist, and that ends the scan. An
    // empty slot on a bus that exists gives 256 bytes of 0xFF, so it cannot be mistaken for the
    // end.
    for (uint32_t busNumber = 0;; ++busNumber) {
        auto config = bus->readPciConfig(busNumber, 0);
        ASSERT_TRUE(config.ok()) << config.error().message;
        if (config->empty()) {
            break;
        }
        ++buses;
        for (uint32_t slot = 0; slot < 32; ++slot) {
            auto space = bus->readPciConfig(busNumber, slot);
            ASSERT_TRUE(space.ok()) << space.error().message;
            ASSERT_EQ(space->size(), 256u);
            if (protocol::isT440Config(*space)) {
                found.emplace_back(busNumber, slot);
            }
        }
    }
    EXPECT_EQ(buses, 3u);
    EXPECT_EQ(found, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 11}}));
    EXPECT_EQ(*bus->readPciConfig(1, 4), std::vector<uint8_t>(256, 0xFF));
    auto slot32 = bus->readPciConfig(0, 32);
    ASSERT_FALSE(slot32.ok());
    EXPECT_TRUE(contains(slot32.error().message, "PCI slot 32 does not exist"));
}

TEST_F(HostBusTest, MappingsOutsideTheIsaAreaAndTheT440RangesAreRefused) {
    auto bus = open();
    ASSERT_TRUE(bus);
    struct Case {
        uint64_t base;
        uint64_t length;
    };
    // The first two cases cross an edge of the ISA area, at 0xA0000 and 0x100000, and the third
    // lies just above it. The next two are memory of the other devices. 0xFE0C0000 plus 0x80000
    // crosses from the region of resource1 into that of resource2 at 0xFE100000, and one mapping
    // cannot span two files. The last has no length.
    for (const Case &c : {Case{0x9F000, 0x2000}, Case{0xFF000, 0x2000}, Case{0x100000, 0x1000},
                          Case{0xFD000000, 0x1000}, Case{0xF0000000, 0x1000},
                          Case{0xFE0C0000, 0x80000}, Case{0xD0000, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " " << c.length);
        auto mapped = bus->map(c.base, c.length);
        ASSERT_FALSE(mapped.ok());
        EXPECT_EQ(mapped.error().code, platform::winerror::kInvalidParameter);
    }
    auto outside = bus->map(0x9F000, 0x2000);
    EXPECT_TRUE(
        contains(outside.error().message, "no device memory of the machine at 0x9F000-0xA0FFF"))
        << outside.error().message;
}

TEST(HostBusFiles, AResourceFileShorterThanTheRangeIsRefused) {
    testsupport::TempRoot root;
    FakeHostTree tree(root / "host", 3);
    auto regions = FakeHostTree::t440Regions(1);
    // The region keeps its size and just the file behind it shrinks. Opening the bus still works;
    // the shortage shows when a mapping asks for more than 0x20000 bytes.
    regions[1].fileSize = 0x20000;
    tree.addFunction(2, 11, 0x11B0, 0x0002, 0x4B56, regions);
    auto bus = hw::openHostBus(hw::HostTree{tree.root()}, root / "run/kova");
    ASSERT_TRUE(bus.ok()) << bus.error().message;
    auto mapped = (*bus)->map(0xFE000000, 0x40000);
    ASSERT_FALSE(mapped.ok());
    EXPECT_TRUE(
        contains(mapped.error().message, "resource1 holds 0x20000 bytes, fewer than the range"))
        << mapped.error().message;
    // The part the file holds still maps.
    EXPECT_TRUE((*bus)->map(0xFE000000, 0x20000).ok());
}

TEST(HostBusFiles, AConfigurationSpaceOfTheWrongSizeIsRefused) {
    testsupport::TempRoot root;
    FakeHostTree tree(root / "host", 3);
    tree.addT440(2, 11, 1);
    auto bus = hw::openHostBus(hw::HostTree{tree.root()}, root / "run/kova");
    ASSERT_TRUE(bus.ok()) << bus.error().message;
    // One size that fits nothing, the 64 bytes an unprivileged reader gets, and one between 256
    // and 4096. The file is replaced while the bus is open, so the size must be checked at the
    // read and not only at open.
    for (size_t size : {100u, 64u, 300u}) {
        testsupport::writeFile(tree.functionFolder(2, 11) / "config", std::string(size, '\0'));
        auto config = (*bus)->readPciConfig(2, 11);
        ASSERT_FALSE(config.ok());
        EXPECT_TRUE(contains(config.error().message,
                             "holds " + std::to_string(size) + " bytes (256 or 4096 expected)"))
            << config.error().message;
        EXPECT_EQ(contains(config.error().message, "needs root"), size == 64);
    }
    testsupport::writeFile(tree.functionFolder(2, 11) / "config", std::string(4096, '\x11'));
    auto extended = (*bus)->readPciConfig(2, 11);
    ASSERT_TRUE(extended.ok()) << extended.error().message;
    EXPECT_EQ(*extended, std::vector<uint8_t>(256, 0x11));
}

TEST(HostBusFiles, OpeningNamesTheFileThatIsMissing) {
    testsupport::TempRoot root;
    // Slot 11 is 0b in the folder name. Its resource2 is in the list because the bus must fail at
    // open, not at the first map, when a region file of a T440 is gone.
    for (const char *missing : {"dev/mem", "dev/port", "proc/iomem", "proc/ioports",
                                "sys/bus/pci/devices/0000:02:0b.0/resource2"}) {
        SCOPED_TRACE(missing);
        // The missing path doubles as the name of a separate tree root, so each round starts from
        // a complete tree.
        FakeHostTree tree(root / missing, 3);
        tree.addT440(2, 11, 2);
        std::filesystem::remove(tree.root() / missing);
        auto bus = hw::openHostBus(hw::HostTree{tree.root()}, root / "run/kova");
        ASSERT_FALSE(bus.ok());
        EXPECT_EQ(bus.error().message, "cannot open " + (tree.root() / missing).string() +
                                           ": no such file or directory");
    }
}

TEST(HostBusFiles, WithoutThePrivilegeTheRefusalSaysWhatIsMissing) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    testsupport::TempRoot root;
    FakeHostTree tree(root / "host", 1);
    ::chmod(root.path().c_str(), 0755);
    // The other user needs search permission on each folder down to dev/mem, or the refusal would
    // come from a folder and not from the file.
    for (const char *folder : {"host", "host/dev"}) {
        ::chmod((root / folder).c_str(), 0755);
    }
    const std::string devMem = tree.devMem().string();
    // The callback reports by number: 0 for the expected message, 1 when the bus opened after all,
    // 2 for another message.
    int status = testsupport::runAsOtherUser([&] {
        auto bus = hw::openHostBus(hw::HostTree{root / "host"}, root / "run/kova");
        if (bus.ok()) {
            return 1;
        }
        const std::string expected = "cannot open " + devMem +
                                     ": permission denied - run as root or give the program "
                                     "CAP_SYS_RAWIO";
        return bus.error().message == expected ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

class HostClaimTest : public HostBusTest {};

hw::ResourceRange ports(uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Port, hw::BusInterface::Isa, 0, start, length};
}
hw::ResourceRange isaMemory(uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Memory, hw::BusInterface::Isa, 0, start, length};
}
hw::ResourceRange pciMemory(uint32_t bus, uint64_t start, uint64_t length) {
    return {hw::ResourceKind::Memory, hw::BusInterface::Pci, bus, start, length};
}

TEST_F(HostClaimTest, ClaimsOverlappingWhatTheKernelHoldsConflict) {
    auto bus = open();
    ASSERT_TRUE(bus);
    struct Case {
        hw::ResourceRange range;
        const char *detail;  // empty: no conflict
    };
    // The details stop at "in " because the path that follows lies in the temporary root and
    // changes from run to run. An empty detail is found in any text, so for the free ranges the
    // conflict flag is what is checked.
    for (const Case &c :
         {Case{ports(0x360, 4), ""}, Case{isaMemory(0xD0000, 0x2000), ""},
          Case{pciMemory(2, 0xE0000000, 0x40000), ""},
          Case{isaMemory(0xA0000, 0x2000),
               "memory 0xA0000-0xA1FFF overlap memory 0xA0000-0xBFFFF held by another driver of "
               "the machine (\"Video RAM area\" in "},
          Case{ports(0x3F8, 8),
               "ports 0x3F8-0x3FF overlap ports 0x3F8-0x3FF held by another "
               "driver of the machine (\"serial\" in "},
          Case{ports(0xC020, 4), "(\"e1000\" in "},
          Case{isaMemory(0xF8000, 0x2000), "(\"System ROM\" in "}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.range.start);
        auto answer = bus->claimResources(1, {c.range});
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(answer->conflict, *c.detail != '\0') << answer->detail;
        EXPECT_TRUE(contains(answer->detail, c.detail)) << answer->detail;
    }
}

TEST_F(HostClaimTest, ClaimsThatCannotBeMadeAreRefused) {
    auto bus = open();
    ASSERT_TRUE(bus);
    auto pastEnd = bus->claimResources(1, {ports(0xFFFE, 4)});
    ASSERT_FALSE(pastEnd.ok());
    EXPECT_TRUE(contains(pastEnd.error().message, "ports 0xFFFE-0x10001 go past port 0xFFFF"));
    auto noBus = bus->claimResources(1, {pciMemory(7, 0xE0000000, 0x40000)});
    ASSERT_FALSE(noBus.ok());
    EXPECT_TRUE(contains(noBus.error().message, "PCI bus 7 does not exist"));

    // Both lists are rewritten while the bus is open, so a claim has to read them anew. With every
    // address zero the kernel's holdings are unknown, and the claim must fail instead of reporting
    // no conflict.
    tree.setIoMemory("00000000-00000000 : Reserved\n00000000-00000000 : System RAM\n");
    auto hidden = bus->claimResources(1, {isaMemory(0xD0000, 0x2000)});
    ASSERT_FALSE(hidden.ok());
    EXPECT_TRUE(contains(hidden.error().message, "the kernel hides the addresses in"));
    // Without the " : " before the name the line does not parse, and a line that cannot be read
    // refuses the claim.
    tree.setIoPorts("0000-0cf7 PCI Bus\n");
    auto unreadable = bus->claimResources(1, {ports(0x360, 4)});
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(contains(unreadable.error().message, "line 1 of"));
}

// Two buses on one run folder act as two clients. Claims are kept per client and owner number: a
// new claim replaces what that owner held, an empty one gives it up, and a bus that is destroyed
// drops the claims of all its owners.
TEST_F(HostClaimTest, ClientsConflictUntilTheHolderReleasesOrGoesAway) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->claimResources(1, {ports(0x360, 4), isaMemory(0xD0000, 0x2000)})->conflict);
    // Ranges of one client never conflict with each other.
    ASSERT_FALSE(first->claimResources(2, {ports(0x360, 4)})->conflict);

    auto taken = second->claimResources(1, {ports(0x362, 1)});
    ASSERT_TRUE(taken.ok());
    EXPECT_TRUE(taken->conflict);
    EXPECT_EQ(taken->detail,
              "ports 0x362-0x362 overlap ports 0x360-0x363 claimed by another client");
    ASSERT_FALSE(second->claimResources(1, {ports(0x300, 4)})->conflict);
    // The refused claim left the earlier one in place.
    EXPECT_TRUE(first->claimResources(3, {ports(0x302, 1)})->conflict);

    // Owner 1 gives its ranges up, owner 2 still holds the ports.
    ASSERT_FALSE(first->claimResources(1, {})->conflict);
    // The window belonged to owner 1 alone and is free now, but port 0x360 is still covered by
    // owner 2's claim.
    EXPECT_FALSE(second->claimResources(2, {isaMemory(0xD0000, 0x2000)})->conflict);
    EXPECT_TRUE(second->claimResources(3, {ports(0x360, 1)})->conflict);
    // Destroying the bus releases what owner 2 still held.
    first.reset();
    EXPECT_FALSE(second->claimResources(3, {ports(0x360, 1)})->conflict);
}

TEST_F(HostClaimTest, AClientThatDiedHoldsNothing) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child does not use open(), because a test failure recorded in the child would never
        // reach the parent. Its exit status carries the result instead.
        auto bus = hw::openHostBus(hw::HostTree{tree.root()}, root / "run/kova");
        bool claimed = bus.ok() && !(*bus)->claimResources(1, {ports(0x360, 4)})->conflict;
        ::_exit(claimed ? 0 : 1);  // dies holding its claim: no destructor runs
    }
    int status = 0;
    // The child has to be gone before the second client asks, or its claim would still count.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The claim file must have survived the child's death; otherwise the claim below would succeed
    // without proving that dead clients are passed over.
    ASSERT_FALSE(std::filesystem::is_empty(root / "run/kova/host-claims"));

    auto bus = open();
    ASSERT_TRUE(bus);
    EXPECT_FALSE(bus->claimResources(1, {ports(0x360, 4)})->conflict);
    // The dead client's file is gone; only this client's own remains.
    size_t files = 0;
    for ([[maybe_unused]] auto &entry :
         std::filesystem::directory_iterator(root / "run/kova/host-claims")) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kova
