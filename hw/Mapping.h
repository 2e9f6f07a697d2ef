#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/Result.h"

namespace kova::hw {

using platform::Error;
using platform::Result;
using platform::Status;

// A physical address of the machine: the ISA memory area below one megabyte, or where a PCI
// card's bus addresses land once translated.
using PhysAddr = uint64_t;

// What a backend puts behind a mapping. Every address it is given has already been checked
// against the mapped range by Mapping, so a backend only decides what the address decodes
// to. Each call returns an Error only when the access could not be carried out at all (the
// machine went away); an access that nothing answers reads as all ones, as on a real bus.
class MappedRange {
  public:
    virtual ~MappedRange() = default;
    virtual Result<uint8_t> read8(PhysAddr address) = 0;
    virtual Status write8(PhysAddr address, uint8_t value) = 0;
    virtual Result<uint32_t> read32(PhysAddr address) = 0;
    virtual Status write32(PhysAddr address, uint32_t value) = 0;
    virtual Status readBytes(PhysAddr address, std::span<uint8_t> out) = 0;
    virtual Status writeBytes(PhysAddr address, std::span<const uint8_t> bytes) = 0;
};

// A mapped physical range, the one window through which card memory and card registers are
// reached. Offsets are relative to the mapping's base; every access is checked against the
// mapped length here, in one place, and one that does not fit is refused with
// kInvalidParameter and never reaches the bus. A mapping is given up by unmap() or when the
// object goes away. Safe to use from several threads.
class Mapping {
  public:
    Mapping() = default;
    Mapping(PhysAddr base, uint64_t length, std::unique_ptr<MappedRange> range);
    Mapping(Mapping &&) noexcept = default;
    Mapping &operator=(Mapping &&) noexcept = default;

    bool valid() const { return range_ != nullptr; }
    PhysAddr base() const { return base_; }
    uint64_t length() const { return length_; }

    Result<uint8_t> read8(uint64_t offset) const;
    Status write8(uint64_t offset, uint8_t value) const;
    // 32-bit words are little-endian, as the cards' registers are.
    Result<uint32_t> read32(uint64_t offset) const;
    Status write32(uint64_t offset, uint32_t value) const;
    Status readBytes(uint64_t offset, std::span<uint8_t> out) const;
    Status writeBytes(uint64_t offset, std::span<const uint8_t> bytes) const;

    void unmap();

  private:
    Status check(uint64_t offset, uint64_t size) const;

    PhysAddr base_ = 0;
    uint64_t length_ = 0;
    std::unique_ptr<MappedRange> range_;
};

}  // namespace kova::hw
