/*
 * Drives simulated cards the way a host would: it builds a machine from text, starts firmware on a
 * card, exchanges commands through the card's mailbox and moves virtual time. The constructor
 * records each card's port and window mapping under its name, and every later call finds the card
 * by that name. load() has to come before the first command, because it also selects the page on
 * which the mailbox is visible. All the exchange helpers end in one command() overload, which
 * never calls run(), so a text accepted by write() needs a run() before the other card can have
 * it.
 */
#include "sim/firmware/tests/FirmwareRig.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/protocol/Commands.h"

namespace kova::sim::testing {

using namespace protocol;

namespace {
constexpr uint32_t kMailboxInWindow = 0x1000;  // 0xF000 in page 7 of an 8 KB window
}

// The window step of 0x2000 equals the size the FirmwareRig constructor maps for each card, so
// neighbouring windows do not overlap. With line false or fewer than two cards, lineExtra is
// dropped along with the line section.
std::string t380Machine(unsigned cards, bool line, const std::string &lineExtra) {
    std::string text;
    for (unsigned i = 0; i < cards; ++i) {
        char section[160];
        std::snprintf(section, sizeof section,
                      "[card.%c]\nmodel = T380\nio_port = 0x%X\nwindow = 0x%X\n\n", 'a' + i,
                      0x300 + 0x10 * i, 0xD0000 + 0x2000 * i);
        text += section;
    }
    if (line && cards >= 2) {
        // lineExtra lands inside the [line.l1] section, so it has to consist of whole "key =
        // value" lines, each with its own newline.
        text += "[line.l1]\nends = a, b\n" + lineExtra;
    }
    return text;
}

BscConfig testConfig(bool autoOpen) {
    BscConfig config = BscConfig::defaults();
    config.set(bscparam::kAutoOpen, autoOpen ? 1 : 0);
    config.set(bscparam::kLineSpeedNumber, 8);  // 56000 bit/s
    return config;
}

// Ports and windows come from the parsed configuration, so the names in the machine text are the
// names every other method accepts. The mappings are destroyed before the machine they came from,
// because cards_ is declared after machine_.
FirmwareRig::FirmwareRig(const std::string &machineText)
    : machine_(std::make_unique<TestMachine>(machineText)) {
    for (const IsaCardConfig &c : machine_->machine().config().isaCards) {
        cards_.emplace(c.name, Card{c.ioPort, machine_->map(c.window, 0x2000)});
    }
}

FirmwareRig::Card &FirmwareRig::card(const std::string &name) {
    auto it = cards_.find(name);
    if (it == cards_.end()) {
        throw std::runtime_error("no card " + name);
    }
    return it->second;
}

void FirmwareRig::load(const std::string &name, const BscConfig &config, const std::string &image) {
    Card &c = card(name);
    machine_->out(c.port, 0x04);  // halt
    CardMemory memory = machine_->machine().isaCard(name)->memory();
    std::vector<uint8_t> zero(memory.size(), 0);
    // Clearing must come before the image and the record are placed, or it would wipe them. It
    // also removes whatever an earlier load left in the card's memory.
    memory.write(0, zero);
    placeImage(memory, releaseImage(image));
    BscConfig placed = config;
    placed.bytes()[0] = 0x20;  // the adapter information byte
    memory.write(0x0010, placed.bytes());
    // The page stays selected after load() returns; command() relies on it and never sets the page
    // itself.
    machine_->out(c.port + 2, 7);  // the mailbox page
    machine_->out(c.port, 0x06);   // start
}

void FirmwareRig::halt(const std::string &name) {
    machine_->out(card(name).port, 0x04);
}

// The header's length is overwritten with the size of data, so callers need not fill it in. The
// reply replaces the command in the same mailbox and is read straight after the flag is set.
Reply FirmwareRig::command(const std::string &name, const CommandHeader &header,
                           const std::vector<uint8_t> &data) {
    Card &c = card(name);
    CommandHeader sent = header;
    sent.length = static_cast<uint16_t>(data.size());
    auto bytes = encodeCommandHeader(sent);
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    block.insert(block.end(), data.begin(), data.end());
    EXPECT_TRUE(c.window.writeBytes(kMailboxInWindow + 1, block).ok());
    // The flag goes last: it announces the block, which must be complete by then.
    EXPECT_TRUE(c.window.write8(kMailboxInWindow, 1).ok());
    Reply reply;
    reply.flag = *c.window.read8(kMailboxInWindow);
    std::vector<uint8_t> head(kBlockHeaderSize);
    EXPECT_TRUE(c.window.readBytes(kMailboxInWindow + 1, head).ok());
    reply.header = decodeCommandHeader(head);
    // The length comes from the card, so it is capped at kMaxBlockData before it decides how much
    // is read from the window.
    reply.data.resize(std::min<size_t>(reply.header.length, kMaxBlockData));
    EXPECT_TRUE(c.window.readBytes(kMailboxInWindow + 0x10, reply.data).ok());
    return reply;
}

Reply FirmwareRig::command(const std::string &name, uint8_t code,
                           const std::vector<uint8_t> &data) {
    CommandHeader header;
    header.command = code;
    return command(name, header, data);
}

Reply FirmwareRig::write(const std::string &name, const std::vector<uint8_t> &text, uint8_t flags,
                         uint8_t station) {
    CommandHeader header;
    header.command = command::kBscWrite;
    header.bscFlags = flags;
    header.station = station;
    return command(name, header, text);
}

Reply FirmwareRig::read(const std::string &name, uint8_t station) {
    CommandHeader header;
    header.command = command::kBscRead;
    header.station = station;
    return command(name, header);
}

OperationalStats FirmwareRig::operational(const std::string &name) {
    Reply reply = command(name, command::kReadOperationalStats);
    EXPECT_EQ(reply.returnCode(), 0);
    EXPECT_EQ(reply.data.size(), kOperationalStatsSize);
    return decodeOperationalStats(reply.data);
}

BscErrorStats FirmwareRig::bscErrors(const std::string &name) {
    Reply reply = command(name, command::kReadBscErrStats);
    EXPECT_EQ(reply.returnCode(), 0);
    EXPECT_EQ(reply.data.size(), kBscErrorStatsSize);
    return decodeBscErrorStats(reply.data);
}

CommsErrorStats FirmwareRig::commsErrors(const std::string &name) {
    Reply reply = command(name, command::kReadCommsErrStats);
    EXPECT_EQ(reply.returnCode(), 0);
    EXPECT_EQ(reply.data.size(), kCommsErrorCounterCount);
    return decodeCommsErrorStats(reply.data);
}

// Example: at 5000 us, run(3) gives a target of 8000. With wake-ups at 5600 and then 8200, the
// loop advances 600 us, stops at the second one, and the last step adds the remaining 2400. A
// wake-up exactly at the target still runs.
void FirmwareRig::run(uint64_t ms) {
    Machine &m = machine_->machine();
    uint64_t target = m.now() + ms * 1000;
    for (;;) {
        uint64_t now = m.now();
        std::optional<uint64_t> wake = m.nextWakeup();
        if (!wake || *wake > target) {
            break;
        }
        machine_->advanceUs(*wake > now ? *wake - now : 0);
        if (*wake <= now) {
            // Due now: the poll above ran it; make sure the loop moves on.
            std::optional<uint64_t> again = m.nextWakeup();
            // A wake-up that is still due after a zero-length step would keep the loop at the same
            // instant for good, so it ends in an exception.
            if (again && *again <= now) {
                throw std::runtime_error("a program asks to run again at once, forever");
            }
        }
    }
    uint64_t now = m.now();
    if (target > now) {
        machine_->advanceUs(target - now);
    }
}

}  // namespace kova::sim::testing
