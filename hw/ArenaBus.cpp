/*
 * Carries out bus accesses for clients of the simulated machine. map() hands out a range whose
 * accesses first check that the machine is still there, then decode the address in the shared
 * arena: card memory is touched directly, unshown ISA addresses are counted as strays, and device
 * addresses become requests on the link. Writes to card memory also ring the card's doorbell where
 * the decode asks for it. Ports, PCI configuration, address translation and claims go straight to
 * the link.
 */
#include "hw/ArenaBus.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kova::hw {

namespace {

using Kind = ArenaDecode::Kind;

// Uses the code that Bus::attachment() documents for a loss, so callers can tell it from other
// failures.
Error machineLost() {
    return Error{platform::winerror::kDeviceNotConnected, "the machine behind this mapping is gone"};
}

// The accesses of one mapping. Memory is read and written in the arena; an address no
// window shows reads all ones and is counted as a stray access; the rest goes to the
// machine.
class ArenaRange : public MappedRange {
  public:
    // Sharing ownership keeps the arena mapped and the link alive for as long as the range exists,
    // even if the bus that made it is gone.
    ArenaRange(std::shared_ptr<MachineArena> arena, std::shared_ptr<MachineLink> link)
        : arena_(std::move(arena)), link_(std::move(link)) {}

    Result<uint8_t> read8(PhysAddr address) override {
        if (link_->lost()) {
            return machineLost();
        }
        // Decoded afresh on every access, because the machine can move a window or switch its page
        // at any time; a kept pointer could show the wrong page.
        ArenaDecode d = arena_->decode(address);
        Result<uint8_t> value = readOne(address, d);
        link_->afterMemoryAccess();
        return value;
    }

    Status write8(PhysAddr address, uint8_t value) override {
        if (link_->lost()) {
            return machineLost();
        }
        ArenaDecode d = arena_->decode(address);
        Status done = writeOne(address, d, value);
        link_->afterMemoryAccess();
        return done;
    }

    Result<uint32_t> read32(PhysAddr address) override {
        if (link_->lost()) {
            return machineLost();
        }
        ArenaDecode d = arena_->decode(address);
        // A device address gets one 4-byte request, chosen by the decode of the first byte alone.
        // Otherwise the value is assembled from bytes, so it may straddle the end of a window.
        if (d.kind == Kind::Device) {
            Result<uint32_t> value = link_->deviceRead(address, 4);
            link_->afterMemoryAccess();
            return value;
        }
        uint8_t bytes[4];
        // readBytes() calls afterMemoryAccess() itself, so this path must not call it again.
        if (Status done = readBytes(address, bytes); !done) {
            return done.error();
        }
        // Lowest address is the least significant byte: 78 56 34 12 gives 0x12345678. The top byte
        // is widened to unsigned before its shift, since a value of 0x80 or more would not fit a
        // signed int.
        return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
               (static_cast<uint32_t>(bytes[3]) << 24);
    }

    Status write32(PhysAddr address, uint32_t value) override {
        if (link_->lost()) {
            return machineLost();
        }
        ArenaDecode d = arena_->decode(address);
        if (d.kind == Kind::Device) {
            Status done = link_->deviceWrite(address, 4, value);
            link_->afterMemoryAccess();
            return done;
        }
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 24)};
        return writeBytes(address, bytes);
    }

    // Works in pieces, decoding again after each one. With 8 bytes left in a window, a 16-byte
    // read copies 8, then looks up the address that follows. Memory pieces are copied whole; other
    // addresses go byte by byte. On an error the bytes already read stay in out.
    Status readBytes(PhysAddr address, std::span<uint8_t> out) override {
        if (link_->lost()) {
            return machineLost();
        }
        size_t done = 0;
        while (done < out.size()) {
            PhysAddr at = address + done;
            ArenaDecode d = arena_->decode(at);
            if (d.kind == Kind::Memory) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(d.run, out.size() - done));
                // Keeps the copy from being read ahead of earlier atomic loads, such as those of
                // the decode table.
                std::atomic_thread_fence(std::memory_order_acquire);
                std::memcpy(out.data() + done, d.bytes, n);
                done += n;
                continue;
            }
            Result<uint8_t> value = readOne(at, d);
            if (!value) {
                return value.error();
            }
            out[done++] = *value;
        }
        link_->afterMemoryAccess();
        return {};
    }

    Status writeBytes(PhysAddr address, std::span<const uint8_t> bytes) override {
        if (link_->lost()) {
            return machineLost();
        }
        size_t done = 0;
        while (done < bytes.size()) {
            PhysAddr at = address + done;
            ArenaDecode d = arena_->decode(at);
            if (d.kind == Kind::Memory) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(d.run, bytes.size() - done));
                std::memcpy(d.bytes, bytes.data() + done, n);
                // Publishes the copied bytes before the doorbell's atomic updates, so a machine
                // that sees the ring also sees the data.
                std::atomic_thread_fence(std::memory_order_release);
                // Tested per piece: only a piece that covers the watched offset rings, or any
                // piece when no offset is set.
                if (d.rings(n)) {
                    arena_->ringDoorbell(d.doorbell);
                }
                done += n;
                continue;
            }
            // writeOne() rings the doorbell itself when a byte needs it. A failure returns at once
            // and leaves the earlier bytes written.
            if (Status written = writeOne(at, d, bytes[done]); !written) {
                return written;
            }
            ++done;
        }
        link_->afterMemoryAccess();
        return {};
    }

  private:
    Result<uint8_t> readOne(PhysAddr address, const ArenaDecode &d) {
        switch (d.kind) {
            case Kind::Memory:
                return std::atomic_ref<uint8_t>(*d.bytes).load(std::memory_order_acquire);
            case Kind::Nothing:
                arena_->countStray();
                // A stray read succeeds with all ones, as an unanswered bus does; the counter is
                // its only trace.
                return uint8_t{0xFF};
            case Kind::Device:
                break;
        }
        // Only device addresses get here; the other kinds returned inside the switch.
        Result<uint32_t> value = link_->deviceRead(address, 1);
        if (!value) {
            return value.error();
        }
        return static_cast<uint8_t>(*value);
    }

    Status writeOne(PhysAddr address, const ArenaDecode &d, uint8_t value) {
        switch (d.kind) {
            case Kind::Memory:
                // Stored before the ring, with release order, so the woken machine finds the new
                // value.
                std::atomic_ref<uint8_t>(*d.bytes).store(value, std::memory_order_release);
                if (d.rings(1)) {
                    arena_->ringDoorbell(d.doorbell);
                }
                return {};
            case Kind::Nothing:
                arena_->countStray();
                return {};
            case Kind::Device:
                break;
        }
        return link_->deviceWrite(address, 1, value);
    }

    std::shared_ptr<MachineArena> arena_;
    std::shared_ptr<MachineLink> link_;
};

}  // namespace

ArenaBus::ArenaBus(std::shared_ptr<MachineArena> arena, std::shared_ptr<MachineLink> link)
    : arena_(std::move(arena)), link_(std::move(link)) {}

Result<Mapping> ArenaBus::map(PhysAddr base, uint64_t length) {
    // The link decides whether the range may be mapped, and its refusal is passed on before any
    // range is created.
    if (Status allowed = link_->checkMapping(base, length); !allowed) {
        return allowed.error();
    }
    return Mapping(base, length, std::make_unique<ArenaRange>(arena_, link_));
}

Result<uint8_t> ArenaBus::portRead(uint16_t port) {
    return link_->portRead(port);
}

Status ArenaBus::portWrite(uint16_t port, uint8_t value) {
    return link_->portWrite(port, value);
}

Result<std::vector<uint8_t>> ArenaBus::readPciConfig(uint32_t bus, uint32_t slot) {
    return link_->pciConfig(bus, slot);
}

Result<PhysAddr> ArenaBus::translateBusAddress(uint32_t bus, uint64_t busAddress) {
    return link_->translate(bus, busAddress);
}

Result<ClaimAnswer> ArenaBus::claimResources(uint32_t owner, const ResourceList &list) {
    return link_->claim(owner, list);
}

}  // namespace kova::hw
