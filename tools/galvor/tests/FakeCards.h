#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tools/galvor/CardApi.h"

// A card model for the loader's tests, behind the same calls as the library. Each card keeps
// its memory and answers its ports as its model does: the T380, T310A, T310E and T320 with
// their control, page and run registers, the T440 with a CPU's memory and start and stop.
//
// Memory access on an ISA card goes through the page the card's page register holds, with an
// offset that must lie inside the window; an offset outside it is counted as a fault. A
// started processor runs what the reset jump leads to: an image whose first byte at 0x0100 is
// 'T' runs as the test program (writes '1', waits for '2', then answers '3' or '4' after the
// card's handshake time), 'F' as firmware that answers READ_CODE_VERSION; anything else does
// nothing. Every memory read moves the manual clock on by one millisecond, the time a poll
// takes, so the loader's waits end without any real waiting.
namespace kova::galvor::testing {

enum class Model : uint8_t { T380, T310A, T310E, T320, T440 };

struct PortWrite {
    uint8_t card;
    uint16_t port;
    uint8_t value;
    friend bool operator==(const PortWrite &, const PortWrite &) = default;
};

struct FakeCard {
    Model model = Model::T380;
    std::vector<uint8_t> memory;  // 64 KB, or 0x40000 bytes for a T440 CPU
    uint8_t page = 0;             // page register
    uint8_t control = 0;          // last value written to port 0
    uint8_t run = 0;              // T310E run register
    uint8_t windowBase = 0;       // last value written to port 1
    bool running = false;
    // What the processor runs.
    enum class Program : uint8_t { None, TestCode, Firmware } program = Program::None;
    // Test program.
    uint32_t handshakeMs = 2416;  // 8 MHz
    bool serialChipOk = true;
    bool testCodeStarts = true;    // false: the test program never writes '1'
    bool testCodeFinishes = true;  // false: it never answers after '2'
    std::optional<uint32_t> twoWrittenAt;
    // Firmware.
    std::string versionString = "BSC V2 test firmware";
    std::optional<uint8_t> controlReturnCode;  // forced return code of every command
    // Faults.
    std::optional<uint32_t> stuckOffset;       // this card offset reads 0xFF (wrong window)
    std::deque<uint8_t> scriptedControlReads;  // port 0 reads, used before the model's
    unsigned outOfWindowAccesses = 0;
};

class FakeCards : public CardApi {
  public:
    explicit FakeCards(platform::ManualClock &clock) : clock_(clock) {}

    FakeCard &add(uint8_t card, Model model);
    FakeCard &card(uint8_t card) { return cards_.at(card); }

    // Card memory by card offset, past the window.
    uint8_t peek(uint8_t card, uint32_t offset) const;
    void poke(uint8_t card, uint32_t offset, uint8_t value);

    int setupResult = 1;
    std::map<uint8_t, int> prepareResults;  // default 2
    uint32_t cardsWord = 0;
    std::vector<std::string> calls;  // "prepare 0", "complete 0", "setup", "cleanup", ...
    std::vector<PortWrite> portWrites;
    unsigned byteWrites = 0;
    unsigned zeroWindows = 0;

    // The port writes to one port of one card, in order.
    std::vector<uint8_t> writesTo(uint8_t card, uint16_t port) const;
    unsigned count(const std::string &call) const;

    int setup() override;
    int cleanup() override;
    int prepareForLoading(uint8_t card) override;
    int loadComplete(uint8_t card) override;
    uint8_t readByte(uint8_t card, uint32_t offset) override;
    int writeByte(uint8_t card, uint32_t offset, uint8_t value) override;
    uint8_t readPort(uint8_t card, uint16_t port) override;
    int writePort(uint8_t card, uint16_t port, uint8_t value) override;
    int zeroWindow(uint8_t card) override;
    uint32_t getCards() override;
    int startT440(uint8_t card) override;
    int stopT440(uint8_t card) override;
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override;

  private:
    std::optional<uint32_t> cardOffset(FakeCard &c, uint32_t offset);
    void setRunning(FakeCard &c, bool running);

    platform::ManualClock &clock_;
    std::map<uint8_t, FakeCard> cards_;
};

}  // namespace kova::galvor::testing
