// The driver's start: parameters from the registry, PCI discovery, resource claims, the T440
// initialisation and the log records of every failure.

#include "driver/tests/DriverFixture.h"

namespace kova::driver::testing {
namespace {

using namespace protocol;

// Starts the driver with different registry values, machine descriptions and host failures, and
// checks what it leaves behind: the device and link, the card table, the resource claims and the
// log. Parameters and machine have to be set before start(), which acts on them. Claims are judged
// through lastClaim, which walks the bus's record in order and keeps the final list of an owner,
// because a later claim replaces an earlier one. Tests that run several cases drop the bus and
// driver and build a new machine for each.
class DriverStart : public DriverFixture {
protected:
    // The claims the driver made, by owner: 0 its own list (ISA), 1 its device's (T440).
    hw::ResourceList lastClaim(uint32_t owner) {
        // This stays empty if the owner made no claim, so an empty result means either that
        // nothing was claimed or that everything was given back.
        hw::ResourceList last;
        for (auto &[claimOwner, list] : bus->claims) {
            if (claimOwner == owner) {
                last = list;
            }
        }
        return last;
    }
    static size_t count(const hw::ResourceList &list, hw::ResourceKind kind) {
        size_t n = 0;
        for (const auto &range : list) {
            n += range.kind == kind ? 1 : 0;
        }
        return n;
    }
};

TEST_F(DriverStart, NoCardConfiguredStartsAndReportsNothing) {
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(host.device && host.link);
    EXPECT_TRUE(bus->claims.empty());
    EXPECT_EQ(getCards(), 0u);
    EXPECT_TRUE(log.records.empty());
}

TEST_F(DriverStart, IncompleteKeysConfigureNothing) {
    // window_size missing: not an ISA card.
    setParameter(0, "io_port", 0x360);
    setParameter(0, "window_segment", 0xD000);
    setParameter(0, "window_offset", 0);
    // CPU missing: not a T440.
    setParameter(1, "BusNumber", 2);
    setParameter(1, "SlotNumber", 11);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(getCards(), 0u);
    // An entry that is not configured also reads as ISA, so only the cards word and the refused
    // registration show that the keys were rejected.
    EXPECT_EQ(driver->table().cards[0].hw_type, kHwTypeIsa);
    EXPECT_EQ(driver->table().cards[1].hw_type, kHwTypeIsa);
    EXPECT_EQ(registerCard(0), kRegisterRefused);
}

TEST_F(DriverStart, KeyWithBothValueSetsConfiguresAT440) {
    configureIsa(0, 0x360, 0xD000, 0);
    configureT440(0, 2, 11, 1);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(driver->table().cards[0].hw_type, kHwTypeT440);
    EXPECT_EQ(driver->table().cards[0].reserve_CPU, 1u);
    EXPECT_EQ(getCards(), 0x00010000u);
    // The T440 values win over the complete ISA values in the same key, so nothing goes into the
    // ISA list and the device's list holds the one range.
    EXPECT_TRUE(lastClaim(0).empty());
    EXPECT_EQ(lastClaim(1).size(), 1u);
}

TEST_F(DriverStart, AutoConfigurationTwoConfiguresNoCard) {
    setAutoConfig(2);
    configureIsa(0, 0x360, 0xD000, 0);
    ASSERT_TRUE(start().ok());
    // With the setting at 2, even the complete ISA values of card 0 leave no bit in the cards
    // word, yet the start succeeds.
    EXPECT_EQ(getCards(), 0u);
    EXPECT_EQ(driver->table().cards[0].hw_type, kHwTypeIsa);
}

TEST_F(DriverStart, AutoConfigurationFindsTheT440AsCardZeroAndIgnoresIsaValues) {
    setAutoConfig(1);
    configureIsa(1, 0x360, 0xD000, 0);
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(getCards(), 0x00010000u);
    const CardEntry &card0 = driver->table().cards[0];
    EXPECT_EQ(card0.hw_type, kHwTypeT440);
    // No parameter in this test names bus 2 or slot 11; both come from the PCI search.
    EXPECT_EQ(card0.reserve_bus, 2u);
    EXPECT_EQ(card0.reserve_slot, 11u);
    EXPECT_EQ(card0.reserve_CPU, 0u);
    EXPECT_TRUE(lastClaim(0).empty());  // no ISA list
    EXPECT_EQ(registerCard(0), kRegisterFirstUser);
    // Card 1 has a complete set of ISA values, but with automatic configuration they do not make
    // it a card.
    EXPECT_EQ(registerCard(1), kRegisterRefused);
}

TEST_F(DriverStart, AutoConfigurationWithoutAT440FailsTheStart) {
    setAutoConfig(1);
    // The only device here is a network card, so the search ends without finding a T440.
    makeMachine("[machine]\npci_buses = 2\n[device.nic]\nbus = 0\nslot = 3\nvendor = 0x8086\ndevice = 0x100E\n");
    LoadResult result = start();
    EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(host.device || host.link);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Configured for autodetection of T440 PCI card but no card was "
                                       "found. Please make sure T440 is properly inserted into the slot."});
}

TEST_F(DriverStart, DuplicatePortsAndWindowsAreReportedOnce) {
    struct Case {
        const char *what;
        uint32_t secondSegment, secondOffset;
        size_t ports, windows;
    };
    // The first card's window is at 0xD000 * 16 + 0 = 0xD0000. The second card's is at 0xC000 * 16
    // + 0xA000 = 0xCA000 in the first case, which makes two windows, and again at 0xD0000 in the
    // second, which makes one.
    const Case cases[] = {
        {"same port, other window", 0xC000, 0xA000, 1, 2},
        {"same port, same window", 0xD000, 0x0000, 1, 1},
    };
    for (const Case &c : cases) {
        bus.reset();
        driver.reset();
        // There may be no SYSTEM tree to delete, as before the first case. A failed deletion is
        // therefore accepted if opening the key confirms that it does not exist.
        ASSERT_TRUE(registry.deleteTree("SYSTEM").ok() ||
                    registry.openKey("SYSTEM").error().code == platform::winerror::kFileNotFound);
        configureIsa(0, 0x360, 0xD000, 0);
        configureIsa(1, 0x360, c.secondSegment, c.secondOffset);
        makeMachine();
        ASSERT_TRUE(start().ok()) << c.what;
        hw::ResourceList isa = lastClaim(0);
        EXPECT_EQ(count(isa, hw::ResourceKind::Port), c.ports) << c.what;
        EXPECT_EQ(count(isa, hw::ResourceKind::Memory), c.windows) << c.what;
        // The second card's port is zeroed in its entry because the first card already claims it,
        // in both cases.
        EXPECT_EQ(driver->table().cards[1].reserve_port, 0u) << c.what;
        for (const auto &range : isa) {
            EXPECT_EQ(range.length, range.kind == hw::ResourceKind::Port ? 4u : 8192u);
        }
    }
}

TEST_F(DriverStart, BothCpusOfOneCardClaimTwoRangesAndARepeatedCpuOne) {
    configureT440(0, 2, 11, 0);
    configureT440(1, 2, 11, 1);
    configureT440(2, 2, 11, 0);  // names CPU A again
    ASSERT_TRUE(start().ok());
    // Three entries give two ranges, one for each CPU, because the third entry repeats the first.
    EXPECT_EQ(lastClaim(1).size(), 2u);
    // dont_use marks the entry that repeats another one's CPU. Entry 1 names the other CPU of the
    // same card and stays unmarked.
    EXPECT_EQ(driver->table().cards[2].dont_use, 1);
    EXPECT_EQ(driver->table().cards[1].dont_use, 0);

    // The repeated entry is served by the mappings of the entry it repeats, initialising that
    // one first.
    ASSERT_EQ(registerCard(2), kRegisterFirstUser);
    EXPECT_TRUE(driver->table().cards[0].t440Initialised());
    ASSERT_EQ(byteRequest(IOCTL_KOVA_WRITE_BYTE, 2, 0x2000, 0x3C).status, 0u);
    // The byte written through card 2 must turn up in CPU A's memory and, below, be readable
    // through card 0, which proves that both entries reach the same memory.
    EXPECT_EQ(*machine->machine().dump("p.A", 0x2000, 1), std::vector<uint8_t>{0x3C});
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    auto read = byteRequest(IOCTL_KOVA_READ_BYTE, 0, 0x2000);
    // The data byte is the last of the six bytes of a byte request.
    EXPECT_EQ(read.output[5], 0x3C);
}

TEST_F(DriverStart, AnotherDeviceInTheConfiguredSlotFailsTheStart) {
    configureT440(0, 0, 3, 0);  // bus 0 slot 3 holds the network card
    LoadResult result = start();
    EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(host.device || host.link);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"could not find T440 at Bus 0. SlotNumber 3!!!."});
}

TEST_F(DriverStart, ConflictingIsaResourcesFailTheStartWithStatusAndFlag) {
    // These are exactly the four ports that card 0 claims from base 0x360, so its claim must
    // conflict.
    makeMachine(standardMachine("[reserved]\nports = 0x360-0x363\n"));
    configureIsa(0, 0x360, 0xD000, 0);
    LoadResult result = start();
    EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
    // The message shows status 0 with conflict flag 1, so the flag alone is enough to fail the
    // start.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"ISA:Failed to assign resources 0 or conflict 1. Deleting "
                                       "device and symbolic link..."});
}

TEST_F(DriverStart, DeviceAndLinkFailuresAreLoggedAndUndone) {
    host.failDevice = true;
    EXPECT_FALSE(start().ok());
    host.failDevice = false;
    host.failLink = true;
    EXPECT_FALSE(driver->DriverEntry(host).ok());
    // The device had been created by the time the link failed, so it has to be removed again.
    EXPECT_FALSE(host.device);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"IoCreateDevice() Failed.", "IoCreateSymbolicLink() Failed."}));
}

TEST_F(DriverStart, UnloadGivesTheResourcesBack) {
    configureIsa(0, 0x360, 0xD000, 0);
    configureT440(1, 2, 11, 0);
    ASSERT_TRUE(start().ok());
    driver->KdvrUnloadDriver(host);
    // Unloading has to replace the claims of both owners with empty lists. Without that, lastClaim
    // would still return the ranges claimed at the start.
    EXPECT_TRUE(lastClaim(0).empty());
    EXPECT_TRUE(lastClaim(1).empty());
    EXPECT_FALSE(host.device || host.link);
}

// T440 initialisation failures made with the machine's fault knobs: each logs its message,
// the registration returns its failure result and the driver keeps running.
TEST_F(DriverStart, T440InitialisationFailuresAreLogged) {
    struct Case {
        const char *knob;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"fail_translate = memory", {"T440:HalTranslateBusAddress for mem access failed."}},
        {"fail_translate = registers", {"T440:HalTranslateBusAddress for mem enabling failed."}},
        {"fail_translate = control", {"T440:HalTranslateBusAddress for CtrlRegisterAddress failed."}},
        {"fail_map = memory", {"MmMapIoSpace() for cardmem[cardnumber] (BaseMemoryAddress) failed."}},
        {"fail_map = registers", {"MmMapIoSpace() for portmem[cardnumber] (BaseRegisterAddress) failed."}},
        {"fail_map = control",
         {"MmMapIoSpace() for stop_start_t440_register[cardnumber] (Memory_T440_CTRL_REG_BYTE) failed."}},
        {"memtest_fail_at = 0x41",
         {"MemTest Failed!!:indx = 0x41 test_byte = 0xff ", "Memory Test failed.\n"}},
    };
    // Set once for all cases, since the loop rebuilds the machine and the driver but leaves the
    // registry alone.
    configureT440(0, 2, 11, 0);
    for (const Case &c : cases) {
        bus.reset();
        driver.reset();
        log.records.clear();
        // The knob is appended last so that it falls in the card's own section.
        makeMachine("[machine]\npci_buses = 3\npci_bus_offset = 0x100000000\n"
                    "[card.p]\nmodel = T440\nbus = 2\nslot = 11\n" + std::string(c.knob) + "\n");
        // The start succeeds despite the fault because the T440 is mapped and tested only when it
        // is first registered or prepared.
        ASSERT_TRUE(start().ok()) << c.knob;
        EXPECT_EQ(registerCard(0), kRegisterRefused) << c.knob;
        EXPECT_EQ(log.messages(), c.messages) << c.knob;
        log.records.clear();
        const bool controlMapped = std::string(c.knob).starts_with("memtest");
        if (controlMapped) {
            // Once the control register is mapped the entry counts as initialised: the next
            // preparation succeeds at once, without testing again.
            EXPECT_EQ(prepare(0), kPreparePrepared) << c.knob;
            EXPECT_TRUE(log.records.empty()) << c.knob;
        } else {
            // A failure before the control register is mapped leaves the entry uninitialised, so
            // preparing tries again and logs the same message again.
            EXPECT_EQ(prepare(0), kPrepareMappingFailed) << c.knob;
            EXPECT_EQ(log.messages(), std::vector<std::string>{c.messages.front()}) << c.knob;
        }
    }
}

}  // namespace
}  // namespace kova::driver::testing
