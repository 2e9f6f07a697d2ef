#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace kova::sim {

// A card processor's memory as the processor sees it: its addresses wrap at the memory's end.
// The bytes live in the machine's shared arena, where bus clients write them at any moment,
// so every access is a single atomic byte access (plain moves on this hardware).
class CardMemory {
  public:
    CardMemory() = default;
    explicit CardMemory(std::span<uint8_t> bytes) : bytes_(bytes) {}

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

    uint8_t read(uint32_t offset) const {
        return std::atomic_ref<uint8_t>(bytes_[offset % bytes_.size()])
            .load(std::memory_order_acquire);
    }
    void write(uint32_t offset, uint8_t value) const {
        std::atomic_ref<uint8_t>(bytes_[offset % bytes_.size()])
            .store(value, std::memory_order_release);
    }
    void read(uint32_t offset, std::span<uint8_t> out) const {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = read(offset + static_cast<uint32_t>(i));
        }
    }
    void write(uint32_t offset, std::span<const uint8_t> bytes) const {
        for (size_t i = 0; i < bytes.size(); ++i) {
            write(offset + static_cast<uint32_t>(i), bytes[i]);
        }
    }
    // The whole memory, for recognising an image (read only).
    std::span<const uint8_t> bytes() const { return bytes_; }

  private:
    std::span<uint8_t> bytes_;
};

}  // namespace kova::sim
