/*
 * Serves a hardware bus out of one FakeBus object's memory vector and port map. makeBus() hands
 * out a FakeIsaBus, whose map() wraps a FakeRange, and both keep only a reference to that FakeBus,
 * so it must outlive them. Memory and port accesses take the shared lock, so a test can change
 * state from another thread by taking it too.
 */
#include "lib/tests/FakeBus.h"

#include <algorithm>

namespace kova::vexa::testing {

using platform::Error;
using platform::Result;
using platform::Status;

namespace {

class FakeRange : public hw::MappedRange {
  public:
    explicit FakeRange(FakeBus &bus) : bus_(bus) {}

    Result<uint8_t> read8(hw::PhysAddr address) override {
        std::lock_guard lock(bus_.lock);
        return bus_.at(address);
    }
    // The inner block drops the lock before the hook runs: a hook takes the same non-recursive
    // mutex to store its reply and would deadlock otherwise. Of the write methods only this one
    // calls the hook, so bulk and 32-bit writes never wake the firmware.
    Status write8(hw::PhysAddr address, uint8_t value) override {
        {
            std::lock_guard lock(bus_.lock);
            bus_.at(address) = value;
        }
        if (bus_.onWrite) {
            bus_.onWrite(bus_, address, value);
        }
        return {};
    }
    Result<uint32_t> read32(hw::PhysAddr address) override {
        std::lock_guard lock(bus_.lock);
        uint32_t v = 0;
        // Goes from the highest address down, so the lowest address ends in the low 8 bits: bytes
        // 78 56 34 12 read as 0x12345678.
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | bus_.at(address + static_cast<unsigned>(i));
        }
        return v;
    }
    Status write32(hw::PhysAddr address, uint32_t value) override {
        std::lock_guard lock(bus_.lock);
        for (unsigned i = 0; i < 4; ++i) {
            bus_.at(address + i) = static_cast<uint8_t>(value >> (8 * i));
        }
        return {};
    }
    Status readBytes(hw::PhysAddr address, std::span<uint8_t> out) override {
        std::lock_guard lock(bus_.lock);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = bus_.at(address + i);
        }
        return {};
    }
    Status writeBytes(hw::PhysAddr address, std::span<const uint8_t> bytes) override {
        std::lock_guard lock(bus_.lock);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bus_.at(address + i) = bytes[i];
        }
        return {};
    }

  private:
    FakeBus &bus_;
};

class FakeIsaBus : public hw::Bus {
  public:
    explicit FakeIsaBus(FakeBus &state) : s_(state) {}

    Result<hw::Mapping> map(hw::PhysAddr base, uint64_t length) override {
        std::lock_guard lock(s_.lock);
        // The end is exclusive: 0xFE000 with length 0x2000 reaches exactly 0x100000 and is
        // accepted. Refused requests are not recorded in maps.
        if (s_.failMaps || base < FakeBus::kStart || base + length > FakeBus::kEnd) {
            return Error{platform::winerror::kInvalidParameter, "not device memory"};
        }
        s_.maps.emplace_back(base, length);
        return hw::Mapping(base, length, std::make_unique<FakeRange>(s_));
    }
    Result<uint8_t> portRead(uint16_t port) override {
        std::lock_guard lock(s_.lock);
        auto found = s_.ports.find(port);
        // A port without an entry reads 0xFF, and looking it up adds none.
        return found == s_.ports.end() ? uint8_t{0xFF} : found->second;
    }
    Status portWrite(uint16_t port, uint8_t value) override {
        std::lock_guard lock(s_.lock);
        s_.ports[port] = value;
        s_.portWrites.emplace_back(port, value);
        return {};
    }
    Result<std::vector<uint8_t>> readPciConfig(uint32_t, uint32_t) override {
        return std::vector<uint8_t>{};
    }
    Result<hw::PhysAddr> translateBusAddress(uint32_t, uint64_t address) override {
        return address;
    }
    Result<hw::ClaimAnswer> claimResources(uint32_t, const hw::ResourceList &) override {
        return hw::ClaimAnswer{};
    }

  private:
    FakeBus &s_;
};

}  // namespace

std::unique_ptr<hw::Bus> FakeBus::makeBus() {
    std::lock_guard guard(lock);
    ++opens;
    return std::make_unique<FakeIsaBus>(*this);
}

}  // namespace kova::vexa::testing
