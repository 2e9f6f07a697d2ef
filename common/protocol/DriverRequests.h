#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The driver's device-control interface: the control codes and the packed request buffers
// that the library sends and the driver answers in place. One definition, used by both.
namespace kova::protocol {

// Control codes: device type 0x22, METHOD_BUFFERED, FILE_ANY_ACCESS, that is 0x220000 plus
// four times the function number.
constexpr uint32_t driverControlCode(uint32_t function) { return 0x220000u + 4u * function; }

inline constexpr uint32_t IOCTL_KOVA_NULL = driverControlCode(0);
inline constexpr uint32_t IOCTL_KOVA_READ_BYTE = driverControlCode(10);
inline constexpr uint32_t IOCTL_KOVA_WRITE_BYTE = driverControlCode(11);
inline constexpr uint32_t IOCTL_KOVA_READ_PORT = driverControlCode(12);
inline constexpr uint32_t IOCTL_KOVA_WRITE_PORT = driverControlCode(13);
inline constexpr uint32_t IOCTL_KOVA_READ_BLOCK = driverControlCode(14);
inline constexpr uint32_t IOCTL_KOVA_WRITE_BLOCK = driverControlCode(15);
inline constexpr uint32_t IOCTL_KOVA_GET_CARDS = driverControlCode(20);
inline constexpr uint32_t IOCTL_KOVA_REGISTER_CARD = driverControlCode(21);
inline constexpr uint32_t IOCTL_KOVA_DEREGISTER_CARD = driverControlCode(22);
inline constexpr uint32_t IOCTL_KOVA_PREPARE_FOR_LOADING = driverControlCode(23);
inline constexpr uint32_t IOCTL_KOVA_LOAD_COMPLETE = driverControlCode(24);
inline constexpr uint32_t IOCTL_KOVA_ZERO_WINDOW = driverControlCode(25);
inline constexpr uint32_t IOCTL_KOVA_START_T440 = driverControlCode(26);
inline constexpr uint32_t IOCTL_KOVA_STOP_T440 = driverControlCode(27);

// The card table's size: cards 0 to 15.
inline constexpr unsigned kMaxCards = 16;

// Result codes of the registration requests (and of the library's registration calls).
inline constexpr uint8_t kRegisterRefused = 0;
inline constexpr uint8_t kRegisterFurtherUser = 1;
inline constexpr uint8_t kRegisterFirstUser = 2;
inline constexpr uint8_t kDeregisterRefused = 0;
inline constexpr uint8_t kDeregisterUsersRemain = 1;
inline constexpr uint8_t kDeregisterLastUser = 2;
inline constexpr uint8_t kPrepareRefused = 0;
inline constexpr uint8_t kPrepareCardInUse = 1;
inline constexpr uint8_t kPreparePrepared = 2;
inline constexpr uint8_t kPrepareMappingFailed = 3;
inline constexpr uint8_t kLoadCompleteRefused = 0;
inline constexpr uint8_t kLoadCompleteEnded = 2;

// ByteRequest, 6 bytes: card (0), offset (1-4), value (5). Used by the byte, port and CPU
// requests.
struct ByteRequest {
    static constexpr std::size_t kSize = 6;
    uint8_t card = 0;
    uint32_t offset = 0;
    uint8_t value = 0;

    std::array<uint8_t, kSize> encode() const;
    // Nothing when the buffer is shorter than the layout.
    static std::optional<ByteRequest> decode(std::span<const uint8_t> bytes);
};

// BlockRequest, 11 bytes: buffer (0-3), count (4-5), offset (6-9), card (10). The buffer
// field named the caller's address; a 32-bit field cannot hold one here, so the library sends
// 0 and the data travels with the request instead.
struct BlockRequest {
    static constexpr std::size_t kSize = 11;
    uint32_t buffer = 0;
    uint16_t count = 0;
    uint32_t offset = 0;
    uint8_t card = 0;

    std::array<uint8_t, kSize> encode() const;
    static std::optional<BlockRequest> decode(std::span<const uint8_t> bytes);
};

// CardRequest, 2 bytes: card (0), result (1). Used by the registration and zero-window requests.
struct CardRequest {
    static constexpr std::size_t kSize = 2;
    uint8_t card = 0;
    uint8_t result = 0;

    std::array<uint8_t, kSize> encode() const;
    static std::optional<CardRequest> decode(std::span<const uint8_t> bytes);
};

// The cards reply of IOCTL_KOVA_GET_CARDS, 4 bytes: bits 0-15 cards with registered users,
// bits 16-31 the cards with a complete parameter set (bit 16 + n for card n).
inline constexpr std::size_t kCardsReplySize = 4;

}  // namespace kova::protocol
