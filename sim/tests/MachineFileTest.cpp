/*
 * Checks the parser of the machine description file and the loader that reads it from disk. A full
 * example pins down the values and defaults, a table of faulty texts pins down the message and
 * line of each complaint, and random damage checks that a refusal still names its place.
 * parseMachineFile works on a text and a name used in messages; loadMachineFile adds the checks on
 * the file itself, its type and size, and passes its path as that name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "sim/MachineFile.h"
#include "tests/support/TempRoot.h"

using namespace kova::sim;

namespace {

const char *kExample = R"(; the machine of the design notes
[machine]
pci_buses = 3            ; buses 0..2 answer configuration reads, bus 3 does not exist

[card.a]                 ; one section per card, any name after "card."
model = T380
io_port = 0x360
window = 0xD0000
clock_mhz = 8
serial_chip = ok

[card.b]
model = t310e
io_port = 0x280
window = 0xCA000
clock_mhz = 3.58
serial_chip = wrong
fail_map = yes

[card.p]
model = T440
bus = 2
slot = 11
cpus = 2
memtest_fail_at = 17
fail_translate = control
fail_map = memory, registers

[device.nic]
bus = 0
slot = 3
vendor = 0x8086
device = 0x100E

[line.l1]
ends = a, p.B
clock_bps = 56000
error_rate = 0

[line.l2]
ends = b, p.A
error_rate = 0.001

[reserved]
ports = 0x3F8-0x3FF, 0x2F8-0x2FF
memory = 0xC8000-0xC9FFF
)";

}  // namespace

TEST(SimMachineFile, TheDesignExampleReadsWithEveryValue) {
    auto config = parseMachineFile(kExample, "example.machine");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->pciBuses, 3u);
    ASSERT_EQ(config->isaCards.size(), 2u);
    const IsaCardConfig &a = config->isaCards[0];
    EXPECT_EQ(a.model, CardModel::T380);
    EXPECT_EQ(a.ioPort, 0x360);
    EXPECT_EQ(a.window, 0xD0000u);
    // The index is the place in the list of allowed clocks 3.58, 5, 7.16, 8, 10, 16: 8 MHz is
    // entry 3, and the 3.58 of card b is entry 0.
    EXPECT_EQ(a.clock.index, 3u);
    EXPECT_TRUE(a.serialChipOk);
    const IsaCardConfig &b = config->isaCards[1];
    EXPECT_EQ(b.model, CardModel::T310E);
    EXPECT_EQ(b.clock.index, 0u);
    EXPECT_FALSE(b.serialChipOk);
    // On an ISA card fail_map is a plain yes or no. On a T440 the same key lists address ranges,
    // which are combined as bits, so "memory, registers" sets two of them.
    EXPECT_TRUE(b.failMap);
    ASSERT_EQ(config->t440Cards.size(), 1u);
    const T440Config &p = config->t440Cards[0];
    EXPECT_EQ(p.bus, 2u);
    EXPECT_EQ(p.slot, 11u);
    EXPECT_EQ(p.cpus, 2u);
    EXPECT_EQ(p.memtestFailAt, 17u);
    EXPECT_EQ(p.failTranslate, unsigned{kRangeControl});
    EXPECT_EQ(p.failMap, unsigned{kRangeMemory | kRangeRegisters});
    ASSERT_EQ(config->devices.size(), 1u);
    EXPECT_EQ(config->devices[0].vendor, 0x8086);
    ASSERT_EQ(config->lines.size(), 2u);
    EXPECT_EQ(config->lines[0].ends, (std::vector<std::string>{"a", "p.B"}));
    EXPECT_EQ(config->lines[0].clockBps, 56000u);
    // The second line gives no clock_bps, so this is the default rate.
    EXPECT_EQ(config->lines[1].clockBps, 9600u);
    EXPECT_DOUBLE_EQ(config->lines[1].errorRate, 0.001);
    ASSERT_EQ(config->reservedPorts.size(), 2u);
    EXPECT_EQ(config->reservedPorts[1].first, 0x2F8u);
    EXPECT_EQ(config->reservedMemory[0].last, 0xC9FFFu);
}

TEST(SimMachineFile, MalformedFilesAreRefusedWithFileLineAndReason) {
    struct Case {
        const char *text;
        const char *message;
    };
    // Some limits show only in the numbers. Window 0xB0000 lies on an 8 KB boundary and still
    // fails, so the address range counts too, while 0xD1000 is off the boundary by 4 KB. A card at
    // 0x360 clashes with one at 0x362, so it takes at least three ports, and from 0xFFFE these
    // would run past 0xFFFF. Without pci_buses there is only bus 0, so bus 1 is refused. Vendor
    // 0xFFFF is what PCI reads from an empty slot.
    const Case cases[] = {
        {"model = T380\n", "m:1: entry \"model\" before the first section"},
        {"[card.a\n", "m:1: a section header must be \"[name]\""},
        {"[machine]\njunk\n", "m:2: expected \"key = value\" or \"[section]\", found \"junk\""},
        {"[machine]\npci_buses = three\n", "m:2: \"pci_buses\" must be a number from 0 to 0x100"},
        {"[machin]\n", "m:1: unknown section [machin]"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwidow = 0xD0000\n",
         "m:4: unknown key \"widow\" in [card.a]"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nio_port = 0x300\n",
         "m:4: key \"io_port\" given twice"},
        {"\n\n[card.a]\nmodel = T380\nio_port = 0x360\n", "m:3: [card.a] needs \"window\""},
        {"[card.a]\nmodel = T390\n", "m:2: \"model\" must be T310A, T310E, T320, T380 or T440"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xB0000\n",
         "m:4: \"window\" must be on an 8 KB boundary"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD1000\n", "m:4: \"window\""},
        {"[card.a]\nmodel = T380\nio_port = 0xFFFE\nwindow = 0xD0000\n", "m:3: \"io_port\""},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\nclock_mhz = 9\n",
         "m:5: \"clock_mhz\" must be one of 3.58, 5, 7.16, 8, 10, 16, found \"9\""},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\nserial_chip = bad\n",
         "m:5: \"serial_chip\" must be ok or wrong"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\nbus = 1\n",
         "m:5: \"bus\" applies to a T440 card only"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n"
         "[card.b]\nmodel = T320\nio_port = 0x362\nwindow = 0xE0000\n",
         "m:7: \"io_port\" overlaps the ports of [card.a]"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n"
         "[card.b]\nmodel = T320\nio_port = 0x300\nwindow = 0xD0000\n",
         "m:8: \"window\" is the window of [card.a]"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n[card.A]\nmodel = T380\n",
         "m:5: section [card.A] given twice"},
        {"[card.p]\nmodel = T440\nbus = 1\nslot = 32\n", "m:4: \"slot\" must be a number"},
        {"[card.p]\nmodel = T440\nbus = 1\nslot = 3\ncpus = 3\n", "m:5: \"cpus\""},
        {"[card.p]\nmodel = T440\nbus = 1\nslot = 3\n",
         "m:1: [card.p] sits on PCI bus 1 but the machine has 1"},
        {"[card.p]\nmodel = T440\nbus = 0\nslot = 3\nwindow = 0xD0000\n",
         "m:5: \"window\" applies to an ISA card only"},
        {"[card.p]\nmodel = T440\nbus = 0\nslot = 3\nmemtest_fail_at = 0x40000\n",
         "m:5: \"memtest_fail_at\""},
        {"[card.p]\nmodel = T440\nbus = 0\nslot = 3\nfail_map = everything\n",
         "m:5: \"fail_map\" must list memory, registers or control"},
        {"[card.p]\nmodel = T440\nbus = 0\nslot = 3\n[device.d]\nbus = 0\nslot = 3\nvendor = "
         "1\ndevice = 2\n",
         "m:7: \"slot\" is taken by [card.p] on the same bus"},
        {"[device.d]\nbus = 0\nslot = 3\nvendor = 0xFFFF\ndevice = 2\n", "m:4: \"vendor\""},
        {"[line.l]\nends = a, b\n", "m:2: \"ends\" names \"a\", which is no card of this machine"},
        {"[card.p]\nmodel = T440\nbus = 0\nslot = 3\ncpus = 1\n[line.l]\nends = p.A, p.B\n",
         "m:7: \"ends\" must name a T440 CPU as p.A"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n[line.l]\nends = a\n",
         "m:6: \"ends\" must name at least two card ends"},
        {"[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n[line.l]\nends = a, a\n",
         "m:6: \"ends\" uses the line port \"a\" twice"},
        {"[line.l]\nends = a, b\nerror_rate = 2\n", "m:3: \"error_rate\" must be a probability"},
        {"[reserved]\nports = 0x3FF-0x3F8\n", "m:2: \"ports\" must be a list of FIRST-LAST ranges"},
        {"[reserved]\nports = 0x3F8-0x1FFFF\n", "m:2: \"ports\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto config = parseMachineFile(c.text, "m");
        ASSERT_FALSE(config.ok());
        EXPECT_NE(config.error().message.find(c.message), std::string::npos)
            << config.error().message;
    }
}

// Section and key names are matched without regard to case, and both "#" and ";" start a comment.
// An empty file is valid and describes a machine with one PCI bus and no cards.
TEST(SimMachineFile, CommentsBlanksAndCaseAreAccepted) {
    auto config = parseMachineFile("\n# a comment\n[MACHINE]\nPCI_Buses = 0x2 ; two\n\n", "m");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->pciBuses, 2u);
    auto empty = parseMachineFile("", "m");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->pciBuses, 1u);
    EXPECT_TRUE(empty->isaCards.empty());
}

TEST(SimMachineFile, LoadingNamesTheFile) {
    kova::testsupport::TempRoot root;
    auto missing = loadMachineFile(root / "none.machine");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("none.machine: cannot read the machine file"),
              std::string::npos);
    // The faulty value is on the second line, so the complaint must start its place with the full
    // path and ":2:".
    kova::testsupport::writeFile(root / "bad.machine", "[machine]\npci_buses = -1\n");
    auto bad = loadMachineFile(root / "bad.machine");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find((root / "bad.machine").string() + ":2: "),
              std::string::npos);
}

TEST(SimMachineFile, DamagedFilesAreReadOrRefusedWithAPlaceNeverAnythingElse) {
    // The seed is fixed and the standard defines the generator's output, so a failing round comes
    // back in the next run.
    std::mt19937 random(20261216);
    const std::string example = kExample;
    const char alphabet[] = "[]=;#.,-x0123456789ABCDEFabcdef \n\t\r";
    for (int round = 0; round < 3000; ++round) {
        std::string text = example;
        // One to four edits per round, each replacing one byte, erasing up to eight or inserting
        // one. At most 32 bytes can go, so the text never becomes empty and the remainder by its
        // size stays defined.
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    // One is subtracted to leave out the terminating zero of the array.
                    text[at] = alphabet[random() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.erase(at, 1 + random() % 8);
                    break;
                default:
                    text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                    break;
            }
        }
        auto config = parseMachineFile(text, "f");
        if (!config.ok()) {
            // rfind with position 0 matches only at the start, so the message has to begin with
            // the file name. A damaged text that still parses is fine too.
            EXPECT_EQ(config.error().message.rfind("f:", 0), 0u) << config.error().message;
        }
    }
}

// Only a regular file of bounded size is read: a device that never ends, a FIFO nobody
// writes to and an oversized file are refused at once, and nothing large is held.
TEST(SimMachineFile, WhatIsNotASmallRegularFileIsRefused) {
    kova::testsupport::TempRoot root;
    const std::filesystem::path fifo = root / "fifo.machine";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // loader that opened it that way before checking its type would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = root / "huge.machine";
    kova::testsupport::writeFile(huge, "[machine]\n");
    // Growing the file fills it with zero bytes. One byte above the limit must be refused, while
    // the file of exactly the limit below must get past the size check.
    std::filesystem::resize_file(huge, kMaxMachineFileBytes + 1);
    const std::filesystem::path atLimit = root / "limit.machine";
    kova::testsupport::writeFile(atLimit, "[machine]\n");
    std::filesystem::resize_file(atLimit, kMaxMachineFileBytes);
    struct Case {
        std::filesystem::path file;
        const char *reason;
    };
    // /dev/zero has no useful size to check, so only the test of the file type can stop it.
    const Case cases[] = {
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {root.path(), "is not a regular file"},
        {huge, "is larger than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.string());
        auto loaded = loadMachineFile(c.file);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().code, kova::platform::winerror::kInvalidData);
        EXPECT_EQ(loaded.error().message.rfind(c.file.string() + ": ", 0), 0u)
            << loaded.error().message;
        EXPECT_NE(loaded.error().message.find(c.reason), std::string::npos)
            << loaded.error().message;
    }
    // A file of exactly the limit is read (its padding of zero bytes is then a complaint
    // about its content, not its size).
    auto limit = loadMachineFile(atLimit);
    // The load still fails because the zero bytes are no valid entry, so the proof lies in the
    // message not speaking of size.
    ASSERT_FALSE(limit.ok());
    EXPECT_EQ(limit.error().message.find("larger than"), std::string::npos)
        << limit.error().message;
}

TEST(SimMachineFile, OversizedTextsAreCutInComplaints) {
    // 50 shifted left by 20 is 52428800 bytes, the number that the complaint must quote. The
    // parser takes a text of this size because the size limit belongs to the loader.
    const std::string huge(50u << 20, 'q');
    // The long text stands in turn as a value, a key, a line without "=" and a section name, since
    // each of these is quoted in a different complaint and each has to be cut.
    const std::string texts[] = {
        "[machine]\npci_buses = " + huge + "\n",
        "[machine]\n" + huge + " = 1\n",
        "[machine]\n" + huge + "\n",
        "[" + huge + "]\n",
    };
    for (const std::string &text : texts) {
        auto parsed = parseMachineFile(text, "big.machine");
        ASSERT_FALSE(parsed.ok());
        // The message is also cut for the failure output, so that a parser that stops shortening
        // does not flood the test log with 50 MB.
        EXPECT_LT(parsed.error().message.size(), 400u) << parsed.error().message.substr(0, 400);
        EXPECT_NE(parsed.error().message.find("... (52428800 bytes)"), std::string::npos)
            << parsed.error().message.substr(0, 400);
    }
}
