// Window paging, mapping and T440 initialisation of the card table.

#include <cstdio>

#include "driver/Driver.h"
#include "platform/DebugOutput.h"

namespace kova::driver {

using platform::Error;
using platform::winerror::kInvalidParameter;

platform::Result<uint32_t> Driver::MapSetZ80Window(uint32_t offset, uint8_t card) {
    CardEntry &entry = table_.cards[card];
    const uint32_t ws = entry.reserve_window_size;
    if (ws == 0) {
        // A window size of 0 would make every page computation divide by zero.
        return Error{kInvalidParameter, "card has no window size"};
    }
    const uint8_t page = static_cast<uint8_t>(offset / ws);
    if (page != entry.last_winnum) {
        auto written = bus_.portWrite(static_cast<uint16_t>(entry.portmem + 2), page);
        if (!written) {
            return written.error();
        }
        entry.last_winnum = page;
    }
    return offset % ws;
}

bool Driver::MapMemory(uint8_t card) {
    if (card >= protocol::kMaxCards) {
        return false;
    }
    CardEntry &entry = table_.cards[card];
    if (!entry.isIsa()) {
        return InitializeCard440(card);
    }
    // The window's place and the ports are read again now; the page size stays the one the
    // table was filled with at start, so the mapping and the paging always agree.
    uint32_t port = 0, segment = 0, offset = 0, size = 0;
    platform::RegQueryEntry rtable[] = {{"io_port", &port},
                                        {"window_segment", &segment},
                                        {"window_offset", &offset},
                                        {"window_size", &size}};
    if (!registry_.queryRequired(FormRegistryPath(card), rtable).ok()) {
        return false;
    }
    if (entry.reserve_window_size == 0 || (size & 0xFFFF) == 0 || port > 0xFFFC) {
        return false;
    }
    auto window = bus_.map(static_cast<hw::PhysAddr>(segment) * 16 + offset, entry.reserve_window_size);
    if (!window) {
        return false;
    }
    entry.cardmem = std::move(window).value();
    entry.cardmem_bytes = entry.reserve_window_size;
    entry.portmem = port;
    // Whoever used the card before may have left any page selected (a loader pages the
    // window itself); the first access of this mapping selects its page again.
    entry.last_winnum = kUnknownPage;
    return true;
}

void Driver::UnmapMemory(uint8_t card) {
    CardEntry &entry = table_.cards[card];
    if (entry.isIsa()) {
        entry.cardmem.unmap();
        entry.cardmem_bytes = 0;
        entry.last_winnum = kUnknownPage;
    }
}

bool Driver::InitializeCard440(uint8_t card) {
    CardEntry &entry = table_.cards[card];
    if (entry.repeats >= 0) {
        // A repeated entry is served by the mappings of the entry it repeats; it never
        // touches addresses of its own, since none were read from the card for it.
        return InitializeCard440(static_cast<uint8_t>(entry.repeats));
    }
    if (entry.t440Initialised()) {
        return true;
    }
    if (entry.dont_use) {
        return false;  // auto-configured entries other than card 0 name no card
    }
    const uint64_t memoryBus = entry.cardmemBus;
    const uint64_t registersBus = entry.portmemBus;
    const uint64_t controlBus = memoryBus + kT440ControlOffset;

    auto memory = bus_.translateBusAddress(entry.reserve_bus, memoryBus);
    if (!memory) {
        StartUpLog("T440:HalTranslateBusAddress for mem access failed.");
        return false;
    }
    auto registers = bus_.translateBusAddress(entry.reserve_bus, registersBus);
    if (!registers) {
        StartUpLog("T440:HalTranslateBusAddress for mem enabling failed.");
        return false;
    }
    auto control = bus_.translateBusAddress(entry.reserve_bus, controlBus);
    if (!control) {
        StartUpLog("T440:HalTranslateBusAddress for CtrlRegisterAddress failed.");
        return false;
    }

    auto memoryMap = bus_.map(*memory, kT440MemoryLength);
    if (!memoryMap) {
        StartUpLog("MmMapIoSpace() for cardmem[cardnumber] (BaseMemoryAddress) failed.");
        return false;
    }
    entry.cardmem = std::move(memoryMap).value();
    auto registerMap = bus_.map(*registers, kT440RegisterLength);
    if (!registerMap) {
        StartUpLog("MmMapIoSpace() for portmem[cardnumber] (BaseRegisterAddress) failed.");
        return false;
    }
    entry.portmemRegisters = std::move(registerMap).value();
    auto controlMap = bus_.map(*control, kT440ControlLength);
    if (!controlMap) {
        StartUpLog(
            "MmMapIoSpace() for stop_start_t440_register[cardnumber] (Memory_T440_CTRL_REG_BYTE) "
            "failed.");
        return false;
    }
    entry.stop_start_t440_register = std::move(controlMap).value();

    const uint32_t enableRegister = entry.reserve_CPU == 0 ? kT440EnableRegisterA : kT440EnableRegisterB;
    auto enable = entry.portmemRegisters.read32(enableRegister);
    if (!enable || !entry.portmemRegisters.write32(enableRegister, *enable | kT440EnableBits)) {
        return false;
    }
    if (!DoMemoryTest(card)) {
        StartUpLog("Memory Test failed.\n");
        return false;
    }
    return true;
}

// Each byte is saved, written with the test value, read back and restored at once. The test
// runs at the first registration after every driver start, also on a CPU whose firmware is
// running (a restarted driver finds loaded cards): the reset and interrupt jumps and the
// configuration record live in these bytes, so none of them may stay changed, and each is
// changed for no longer than one access.
bool Driver::DoMemoryTest(uint8_t card) {
    const hw::Mapping &memory = table_.cards[card].cardmem;
    for (uint32_t i = 0; i < 255; ++i) {
        auto saved = memory.read8(i);
        auto written = saved ? memory.write8(i, static_cast<uint8_t>(i)) : platform::Status(saved.error());
        auto read = memory.read8(i);
        if (saved) {
            (void)memory.write8(i, *saved);
        }
        uint8_t testByte = read ? *read : 0xFF;
        if (!written || !read || testByte != i) {
            char message[96];
            std::snprintf(message, sizeof message, "MemTest Failed!!:indx = 0x%x test_byte = 0x%x ", i,
                          testByte);
            platform::debugOutput(std::string(message) + "\n");
            StartUpLog(message);
            return false;
        }
    }
    return true;
}

}  // namespace kova::driver
