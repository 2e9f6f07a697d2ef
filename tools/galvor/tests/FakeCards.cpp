/*
 * Simulates the cards in memory so that the loader can run without hardware. Port writes change a
 * card's registers and go through setRunning(), which decides from the memory contents what the
 * processor runs; later byte reads, byte writes and commands behave according to that choice. A
 * card exists only after add(): for other numbers byte and port reads give 0xFF, and byte and port
 * writes return 0. The recorded calls, port writes and counters pile up over all cards until a
 * test clears them.
 */
#include "tools/galvor/tests/FakeCards.h"

#include <algorithm>

#include "common/protocol/CodeVersion.h"
#include "common/protocol/Commands.h"

namespace kova::galvor::testing {

namespace {
// Eight pages of this size make up the 64 KB of an ISA card. With page registers masked to 0 to 7,
// the highest address is 7 * 0x2000 + 0x1FFF = 0xFFFF, so a paged access stays inside the memory.
constexpr uint32_t kWindowSize = 0x2000;
}

// Adding a number again resets that card completely, registers and fault settings included. The
// reference stays valid when other cards are added, because map entries don't move. The fill is
// not zero, so untouched memory can be told from cleared memory.
FakeCard &FakeCards::add(uint8_t card, Model model) {
    FakeCard &c = cards_[card];
    c = FakeCard{};
    c.model = model;
    c.memory.assign(model == Model::T440 ? 0x40000 : 0x10000, 0x5A);  // power-on garbage
    return c;
}

// Takes an offset into the whole memory, whatever the page register holds, and doesn't move the
// clock. A card that was never added or an offset past the end throws std::out_of_range.
uint8_t FakeCards::peek(uint8_t card, uint32_t offset) const {
    return cards_.at(card).memory.at(offset);
}

// Bypasses the rules of writeByte(): nothing is counted, and a '2' put at offset 0 doesn't start
// the handshake.
void FakeCards::poke(uint8_t card, uint32_t offset, uint8_t value) {
    cards_.at(card).memory.at(offset) = value;
}

std::vector<uint8_t> FakeCards::writesTo(uint8_t card, uint16_t port) const {
    std::vector<uint8_t> values;
    for (const PortWrite &w : portWrites) {
        if (w.card == card && w.port == port) {
            values.push_back(w.value);
        }
    }
    return values;
}

unsigned FakeCards::count(const std::string &call) const {
    return static_cast<unsigned>(std::count(calls.begin(), calls.end(), call));
}

int FakeCards::setup() {
    calls.push_back("setup");
    return setupResult;
}

int FakeCards::cleanup() {
    calls.push_back("cleanup");
    return 1;
}

// Returns 2 unless the test has set another result for this number. The card itself need not
// exist.
int FakeCards::prepareForLoading(uint8_t card) {
    calls.push_back("prepare " + std::to_string(card));
    auto it = prepareResults.find(card);
    return it == prepareResults.end() ? 2 : it->second;
}

int FakeCards::loadComplete(uint8_t card) {
    calls.push_back("complete " + std::to_string(card));
    return 2;
}

// Turns a window offset into a card offset: 0x1001 with page 7 is 0xF001. The T440 has no pages,
// so its offset is only checked against the memory size. Nothing is returned for an offset out of
// range, and the fault is counted.
std::optional<uint32_t> FakeCards::cardOffset(FakeCard &c, uint32_t offset) {
    if (c.model == Model::T440) {
        if (offset >= c.memory.size()) {
            ++c.outOfWindowAccesses;
            return std::nullopt;
        }
        return offset;
    }
    if (offset >= kWindowSize) {
        ++c.outOfWindowAccesses;
        return std::nullopt;
    }
    return c.page * kWindowSize + offset;
}

uint8_t FakeCards::readByte(uint8_t card, uint32_t offset) {
    auto it = cards_.find(card);
    if (it == cards_.end()) {
        return 0xFF;
    }
    FakeCard &c = it->second;
    // The time is taken before the clock moves on. If '2' was written at tick 1000 with a
    // handshake of 2416 ms, a read at 3415 still sees '2' and one at 3416 gets the answer. Faulty
    // reads cost a millisecond too, so a polling loop still reaches its timeout.
    const uint32_t now = clock_.tickCount();
    clock_.advance(1);
    const auto at = cardOffset(c, offset);
    if (!at) {
        return 0xFF;
    }
    if (c.stuckOffset && *at == *c.stuckOffset) {
        return 0xFF;
    }
    // The test program's answer is worked out only when offset 0 is read; no timer runs, and
    // peek() doesn't bring it about. The unsigned difference also holds when the tick count wraps.
    if (*at == 0 && c.running && c.program == FakeCard::Program::TestCode && c.twoWrittenAt &&
        c.testCodeFinishes && now - *c.twoWrittenAt >= c.handshakeMs) {
        c.memory[0] = c.serialChipOk ? '3' : '4';
    }
    return c.memory[*at];
}

int FakeCards::writeByte(uint8_t card, uint32_t offset, uint8_t value) {
    auto it = cards_.find(card);
    if (it == cards_.end()) {
        return 0;
    }
    FakeCard &c = it->second;
    ++byteWrites;
    const auto at = cardOffset(c, offset);
    if (!at) {
        return 0;
    }
    c.memory[*at] = value;
    // A '2' counts only while the test program runs; before that it is plain data. Writing it
    // again restarts the handshake time.
    if (*at == 0 && value == '2' && c.running && c.program == FakeCard::Program::TestCode) {
        c.twoWrittenAt = clock_.tickCount();
    }
    return 1;
}

uint8_t FakeCards::readPort(uint8_t card, uint16_t port) {
    auto it = cards_.find(card);
    if (it == cards_.end()) {
        return 0xFF;
    }
    FakeCard &c = it->second;
    // Scripted values are used up one per read and come before the model's own answer, whatever
    // the model.
    if (port == 0 && !c.scriptedControlReads.empty()) {
        const uint8_t value = c.scriptedControlReads.front();
        c.scriptedControlReads.pop_front();
        return value;
    }
    switch (c.model) {
        case Model::T380:
            return port == 0 ? (0xA0 | (c.control & 0x0F)) : port == 2 ? 0x11 : 0xFF;
        case Model::T310A:
            return port == 0 ? (c.running ? 0x40 : 0x48) : port == 2 ? (0xF8 | c.page) : 0xFF;
        case Model::T310E:
            if (port == 0) {
                // Bits 1 and 2 echo the last control value, and the rest shows the run state:
                // after control 0x02 a running card reads 0xF3 and a halted one 0xFA.
                return 0xF0 | (c.control & 0x06) | (c.running ? 0x01 : 0x08);
            }
            return port == 2 ? (0xF8 | c.page) : port == 3 ? (0xFE | c.run) : 0xFF;
        case Model::T320:
            return port == 0 ? (0xF0 | (c.control & 0x0F)) : 0xFF;
        case Model::T440:
            return 0xFF;
    }
    return 0xFF;
}

// The memory is examined only on the change from halted to running, so the image and the reset
// jump have to be written before the start. Starting a running card again changes neither its
// program nor its handshake.
void FakeCards::setRunning(FakeCard &c, bool running) {
    if (running && !c.running) {
        c.program = FakeCard::Program::None;
        c.twoWrittenAt.reset();
        // The bytes 0xC3 0x00 0x01 are a jump to 0x0100, low address byte first.
        const bool jump = c.memory[0] == 0xC3 && c.memory[1] == 0x00 && c.memory[2] == 0x01;
        if (jump && c.memory[0x100] == 'T') {
            c.program = FakeCard::Program::TestCode;
            if (c.testCodeStarts) {
                // This overwrites the first byte of the reset jump. A later start finds no program
                // unless the jump has been written again.
                c.memory[0] = '1';
            }
        } else if (jump && c.memory[0x100] == 'F') {
            c.program = FakeCard::Program::Firmware;
            c.memory[0xF000] = 0;
        }
    }
    if (!running) {
        c.program = FakeCard::Program::None;
    }
    c.running = running;
}

int FakeCards::writePort(uint8_t card, uint16_t port, uint8_t value) {
    // Logged before the card is looked up, so writes to absent cards show up as well.
    portWrites.push_back({card, port, value});
    auto it = cards_.find(card);
    if (it == cards_.end()) {
        return 0;
    }
    FakeCard &c = it->second;
    switch (c.model) {
        case Model::T380:
            if (port == 0) {
                c.control = value;
                // Both bits are needed: 0x06 runs the processor, 0x04 alone halts it.
                setRunning(c, (value & 0x06) == 0x06);
            } else if (port == 2) {
                c.page = value & 0x07;
            }
            break;
        case Model::T310A:
            if (port == 0) {
                c.control = value;
                // The halt bit wins over the start bit, and a value with neither leaves the state
                // alone. That is why the start sequence 0x10, 0x00 ends with the card still
                // running.
                if (value & 0x08) {
                    setRunning(c, false);
                } else if (value & 0x10) {
                    setRunning(c, true);
                }
            } else if (port == 2) {
                c.page = value & 0x07;
            }
            break;
        case Model::T310E:
            if (port == 0) {
                c.control = value;
            } else if (port == 2) {
                c.page = value & 0x07;
            } else if (port == 3) {
                c.run = value & 0x01;
                setRunning(c, c.run != 0);
            }
            break;
        case Model::T320:
            if (port == 0) {
                c.control = value;
                // One write sets page and run state together: 0x73 selects page 7 and runs, 0x22
                // selects page 2 and halts. Changing the page of a running card therefore has to
                // repeat the run bits.
                c.page = (value >> 4) & 0x07;
                setRunning(c, (value & 0x03) == 0x03);
            }
            break;
        case Model::T440:
            return 1;
    }
    if (port == 1) {
        c.windowBase = value;
    }
    return 1;
}

// Clears the reset jump along with everything else, so the image has to be written afterwards. The
// page register and the run state stay as they are.
int FakeCards::zeroWindow(uint8_t card) {
    ++zeroWindows;
    auto it = cards_.find(card);
    if (it == cards_.end()) {
        return 0;
    }
    // The driver's form: the whole memory of the card.
    std::fill(it->second.memory.begin(), it->second.memory.end(), 0);
    return 1;
}

uint32_t FakeCards::getCards() {
    calls.push_back("getcards");
    return cardsWord;
}

int FakeCards::startT440(uint8_t card) {
    calls.push_back("start440 " + std::to_string(card));
    auto it = cards_.find(card);
    // Only a T440 is started, yet the call is recorded and 1 returned for any number.
    if (it != cards_.end() && it->second.model == Model::T440) {
        setRunning(it->second, true);
    }
    return 1;
}

int FakeCards::stopT440(uint8_t card) {
    calls.push_back("stop440 " + std::to_string(card));
    auto it = cards_.find(card);
    if (it != cards_.end() && it->second.model == Model::T440) {
        setRunning(it->second, false);
    }
    return 1;
}

uint8_t FakeCards::control(protocol::CommandBlock &block, uint8_t card) {
    calls.push_back("control " + std::to_string(card));
    auto it = cards_.find(card);
    const bool answers = it != cards_.end() && it->second.running &&
                         it->second.program == FakeCard::Program::Firmware;
    // Commands need running firmware; otherwise the code is 10, even when the test has forced
    // another one. The return code goes both into the block and back to the caller, so the two
    // agree.
    if (!answers) {
        block.setReturnCode(10);
        return 10;
    }
    FakeCard &c = it->second;
    if (c.controlReturnCode) {
        block.setLength(0);
        block.setReturnCode(*c.controlReturnCode);
        return *c.controlReturnCode;
    }
    if (block.command() == protocol::command::kReadCodeVersion) {
        block.setPayload(protocol::encodeCodeVersion(c.versionString));
        block.setReturnCode(0);
        return 0;
    }
    block.setLength(0);
    block.setReturnCode(1);
    return 1;
}

}  // namespace kova::galvor::testing
