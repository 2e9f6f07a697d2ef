/*
 * Checks every access to a mapped physical range and passes it on to the backend object the
 * mapping owns. Each accessor runs check() on its offset and size first and then adds base_, so
 * callers count from zero while the backend sees machine addresses. A mapping without a backend,
 * default-constructed or unmapped, refuses access before its length is looked at.
 */
#include "hw/Mapping.h"

#include <cstdio>

namespace kova::hw {

Mapping::Mapping(PhysAddr base, uint64_t length, std::unique_ptr<MappedRange> range)
    : base_(base), length_(length), range_(std::move(range)) {}

Status Mapping::check(uint64_t offset, uint64_t size) const {
    if (!range_) {
        return Error{platform::winerror::kInvalidHandle,
                     "access through a mapping that is not mapped"};
    }
    // Subtracting keeps a huge offset from wrapping: offset + size could overflow, but length_ -
    // offset cannot once offset <= length_ holds. With length_ 0x1000, four bytes at 0xFFC pass,
    // and at 0xFFD they fail because three remain.
    if (offset > length_ || size > length_ - offset) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "access of %llu bytes at offset 0x%llx is outside the mapping of 0x%llx "
            "bytes at 0x%llx",
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(length_), static_cast<unsigned long long>(base_));
        return Error{platform::winerror::kInvalidParameter, text};
    }
    return {};
}

Result<uint8_t> Mapping::read8(uint64_t offset) const {
    if (Status ok = check(offset, 1); !ok) {
        return ok.error();
    }
    return range_->read8(base_ + offset);
}

Status Mapping::write8(uint64_t offset, uint8_t value) const {
    if (Status ok = check(offset, 1); !ok) {
        return ok;
    }
    return range_->write8(base_ + offset, value);
}

Result<uint32_t> Mapping::read32(uint64_t offset) const {
    if (Status ok = check(offset, 4); !ok) {
        return ok.error();
    }
    return range_->read32(base_ + offset);
}

Status Mapping::write32(uint64_t offset, uint32_t value) const {
    if (Status ok = check(offset, 4); !ok) {
        return ok;
    }
    return range_->write32(base_ + offset, value);
}

Status Mapping::readBytes(uint64_t offset, std::span<uint8_t> out) const {
    if (Status ok = check(offset, out.size()); !ok) {
        return ok;
    }
    return range_->readBytes(base_ + offset, out);
}

Status Mapping::writeBytes(uint64_t offset, std::span<const uint8_t> bytes) const {
    if (Status ok = check(offset, bytes.size()); !ok) {
        return ok;
    }
    return range_->writeBytes(base_ + offset, bytes);
}

// Later accesses fail in check() with kInvalidHandle; a second call changes nothing.
void Mapping::unmap() {
    range_.reset();
    base_ = 0;
    length_ = 0;
}

}  // namespace kova::hw
