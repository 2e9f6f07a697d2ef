#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/BscConfig.h"
#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"
#include "hw/Bus.h"
#include "sim/tests/SimTestMachine.h"

// A machine of T380 cards on a ManualClock, loaded with the BSC V2 firmware, and a host's
// view of each card's mailbox through its ISA window: commands go in as block bytes and the
// flag, replies come back as block bytes, exactly as the library exchanges them.
namespace kova::sim::testing {

struct Reply {
    uint8_t flag = 0xEE;  // the mailbox flag after the exchange: 0 when the firmware answered
    protocol::CommandHeader header;
    std::vector<uint8_t> data;

    uint8_t returnCode() const { return header.returnCode; }
};

// Machine-file text for T380 cards "a", "b", ... at ports 0x300, 0x310, ... and windows
// 0xD0000, 0xD2000, ...; with two or more cards and a line, the first two share line "l1".
std::string t380Machine(unsigned cards, bool line, const std::string &lineExtra = "");

class FirmwareRig {
  public:
    explicit FirmwareRig(const std::string &machineText);

    TestMachine &machine() { return *machine_; }

    // What the loader does: the image at 0x0100 with its jumps, the record at 0x0010 with
    // the adapter information byte 0x20 first, then the processor started.
    void load(const std::string &card, const protocol::BscConfig &config,
              const std::string &image = "bsc.310");
    void halt(const std::string &card);

    Reply command(const std::string &card, const protocol::CommandHeader &header,
                  const std::vector<uint8_t> &data = {});
    Reply command(const std::string &card, uint8_t code, const std::vector<uint8_t> &data = {});

    // Convenience exchanges; each expects return code 0 where it reads a record.
    Reply write(const std::string &card, const std::vector<uint8_t> &text, uint8_t flags,
                uint8_t station = 0);
    Reply read(const std::string &card, uint8_t station = 0);
    protocol::OperationalStats operational(const std::string &card);
    protocol::BscErrorStats bscErrors(const std::string &card);
    protocol::CommsErrorStats commsErrors(const std::string &card);

    // Moves machine time on by ms, stopping at every program wake-up on the way (to the
    // microsecond) so that the cards see each other's frames in the order they happen.
    void run(uint64_t ms);

  private:
    struct Card {
        uint16_t port;
        hw::Mapping window;
    };
    Card &card(const std::string &name);

    std::unique_ptr<TestMachine> machine_;
    std::map<std::string, Card> cards_;
};

// A record for tests: defaults with auto-open off unless asked, 56000 bit/s.
protocol::BscConfig testConfig(bool autoOpen = false);

}  // namespace kova::sim::testing
