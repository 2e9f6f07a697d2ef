#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "hw/Bus.h"
#include "lib/CardAccess.h"

namespace kova::vexa {

// Opens the hardware bus; the library uses hw::openBus(), tests a fake.
using BusOpener = std::function<Result<std::unique_ptr<hw::Bus>>()>;

// The window an ISA card shows in direct mode, and the size it has while the card is
// registered or prepared for loading.
inline constexpr uint16_t kDirectWindowSize = 8192;

// Direct mode: the library reaches ISA cards itself on the hardware bus, with the window and
// port values of kova.ini ([kovaN] window_segment, window_offset, io_port). Registrations
// live in this process's own card table; there is no driver and no T440.
//
// Card memory is reached only through the card's 8192-byte window, and no access ever
// leaves it: a memory offset is reduced modulo 65536 and then modulo the window size, and
// is served from whatever page the card shows. Direct mode never writes the page register
// itself: the tools that use it (the loader's direct form, the console debugger) select
// pages themselves and pass offsets below 8192, and a card's page register is not at the
// same port on every model. The mailbox (0xF000, 0xF001, 0xF010) is thus reached in page 7,
// the page the loader leaves selected after starting the firmware.
class DirectMode : public CardAccess {
  public:
    // Scans kova.ini for the cards whose window_segment is not 0 (the available mask).
    explicit DirectMode(BusOpener opener);

    bool direct() const override { return true; }
    int setup() override { return 1; }
    void cleanup() override {}

    uint8_t registerCard(uint8_t card) override;
    uint8_t deregisterCard(uint8_t card) override;
    uint8_t prepareForLoading(uint8_t card) override;
    uint8_t loadComplete(uint8_t card) override;

    Result<uint8_t> readByte(uint8_t card, uint32_t offset) override;
    Status writeByte(uint8_t card, uint32_t offset, uint8_t value) override;
    Result<uint8_t> readPort(uint8_t card, uint16_t portOffset) override;
    Status writePort(uint8_t card, uint16_t portOffset, uint8_t value) override;
    Status zeroWindow(uint8_t card) override;
    Result<uint32_t> getCards() override;
    Status startT440(uint8_t card) override;
    Status stopT440(uint8_t card) override;

    Status writeBlock(uint8_t card, uint32_t offset, std::span<const uint8_t> bytes) override;
    Status readBlock(uint8_t card, uint32_t offset, std::span<uint8_t> out) override;

    // The window offset a card offset is served at.
    static uint32_t windowOffset(uint32_t offset) { return (offset & 0xFFFF) % kDirectWindowSize; }

    uint16_t availableMask() const { return available_; }

  private:
    struct Card {
        uint32_t registrations = 0;  // users registered in this process
        uint32_t loading = 0;        // 1 while prepared for loading
        uint32_t windowBase = 0;     // window_segment * 16 + window_offset
        uint16_t windowSize = 0;     // 8192 while registered or prepared, else 0
        uint32_t portBase = 0;       // io_port
        bool portKnown = false;      // the settings were read once
        hw::Mapping window;          // the window, mapped while windowSize is not 0
    };

    // Reads the card's settings again and maps its window; false when the card has no
    // window_segment or the window cannot be mapped.
    bool readSettings(uint8_t card);
    void closeWindow(Card &entry);
    Result<hw::Bus *> bus();
    // The card's window for an access of count bytes at offset, with the window offset.
    Result<uint32_t> locate(uint8_t card, uint32_t offset, size_t count);
    Result<uint16_t> port(uint8_t card, uint16_t portOffset);

    BusOpener opener_;
    std::unique_ptr<hw::Bus> bus_;
    bool busFailureTold_ = false;  // why the bus cannot be opened was written to stderr
    std::mutex guard_;
    std::array<Card, 16> cards_{};
    uint16_t available_ = 0;
};

}  // namespace kova::vexa
