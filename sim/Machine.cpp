/*
 * Routes bus accesses to the card that answers them and drives the processors on the cards.
 * create() builds the arena first, then the lines and cards, then the TCP ends and captures the
 * configuration asks for. A caller then repeats poll(), which hands over doorbells and due
 * wake-ups, and asks nextWakeup() when the next is due. Port and device accesses that no card
 * answers are counted as strays and read as all ones. Those calls lock mutex_, which is not
 * recursive, while nowLocked(), cardAtPort() and memoryOf() rely on the lock being held already.
 */
#include "sim/Machine.h"

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "sim/capture/LineCapture.h"
#include "sim/firmware/BscFirmware.h"

namespace kova::sim {

using platform::Error;
using platform::Result;
using platform::Status;
namespace winerror = platform::winerror;

namespace {

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Starting TCP ends and captures can fail, and a constructor has no Status to return, so both
// happen here. On an error the unique_ptr takes the half-started machine down with it.
Result<std::unique_ptr<Machine>> Machine::create(const MachineConfig &config,
                                                 MachineOptions options) {
    unsigned cpus = 0;
    for (const T440Config &card : config.t440Cards) {
        cpus += card.cpus;
    }
    Result<hw::MachineArena> arena = hw::MachineArena::create(
        options.arenaFile, static_cast<unsigned>(config.isaCards.size()), cpus);
    if (!arena) {
        return arena.error();
    }
    auto shared = std::make_shared<hw::MachineArena>(std::move(*arena));
    std::unique_ptr<Machine> machine(new Machine(config, std::move(options), shared));
    if (Status started = machine->startTcpEnds(); !started) {
        return started.error();
    }
    for (const LineConfig &line : config.lines) {
        if (!line.capture.empty()) {
            if (Status started = machine->startCapture(line.name, line.capture); !started) {
                return started.error();
            }
        }
    }
    return machine;
}

Machine::Machine(const MachineConfig &config, MachineOptions options,
                 std::shared_ptr<hw::MachineArena> arena)
    : config_(config),
      options_(std::move(options)),
      arena_(std::move(arena)),
      lines_(config.lines),
      claims_(config.reservedPorts, config.reservedMemory, config.pciBusOffset) {
    // Every firmware program is handed its card's end of the line it is on.
    FirmwareFactory inner =
        options_.firmware ? options_.firmware : FirmwareFactory(bscv2::makeBscFirmware);
    // The wrapper replaces options_.firmware, so the chosen factory is copied into it as inner. It
    // also keeps this, which holds because create() leaves the Machine in one place on the heap.
    options_.firmware = [this, inner](const ProgramContext &context) {
        ProgramContext withLine = context;
        // Builds the name used in a line's ends: card a stays "a", while CPU A of card p becomes
        // "p.A".
        std::string end = context.card.name;
        if (context.card.cpu != 0) {
            end += std::string(".") + context.card.cpu;
        }
        withLine.linePort = lines_.port(end);
        return inner(withLine);
    };
    const FirmwareFactory *firmware = options_.firmware ? &options_.firmware : nullptr;
    for (unsigned i = 0; i < config_.isaCards.size(); ++i) {
        isaCards_.push_back(std::make_unique<Z80Card>(config_.isaCards[i], i, *arena_, firmware));
    }
    // Arena indexes run on across the cards: with 2, 1 and 2 CPUs the cards start at 0, 2 and 3,
    // and no two CPUs share an index.
    unsigned firstCpu = 0;
    for (unsigned i = 0; i < config_.t440Cards.size(); ++i) {
        t440Cards_.push_back(std::make_unique<T440Card>(config_.t440Cards[i], i, firstCpu,
                                                        config_.pciBusOffset, *arena_, firmware));
        firstCpu += config_.t440Cards[i].cpus;
    }
}

Machine::~Machine() = default;

// Takes no lock, as create() calls it before anyone else has the machine.
Status Machine::startTcpEnds() {
    for (const LineConfig &line : config_.lines) {
        for (const std::string &end : line.ends) {
            if (!tcp::looksLikeTcpEnd(end)) {
                continue;
            }
            tcp::ParsedEndpoint parsed = tcp::parseTcpEndpoint(end);
            line::LinePort *port = lines_.port(end);
            if (!parsed.endpoint || port == nullptr) {
                return Error{winerror::kInvalidParameter,
                             "line " + line.name + ": " + parsed.error};
            }
            // The callback owns a share of the arena rather than a pointer to the Machine, so the
            // arena is there for as long as the callback may be called.
            auto started =
                tcp::TcpEnd::start(line.name, *parsed.endpoint, *port,
                                   line.tcpAscii ? bsc::CodeSet::Ascii : bsc::CodeSet::Ebcdic,
                                   [arena = arena_] { arena->kick(); });
            if (!started) {
                return started.error();
            }
            tcpEnds_.push_back(std::move(*started));
        }
    }
    return {};
}

std::vector<tcp::TcpEndStatus> Machine::tcpEnds() {
    std::lock_guard lock(mutex_);
    std::vector<tcp::TcpEndStatus> out;
    for (auto &end : tcpEnds_) {
        out.push_back(end->status());
    }
    return out;
}

uint64_t Machine::now() {
    std::lock_guard lock(mutex_);
    return nowLocked();
}

// Adds up only the forward steps of the platform clock, and the first reading counts as zero.
// Readings of 1000, 1500, 200 and 300 give 0, 500, 500 and 600. lastClockUs_ follows the clock
// even backwards; otherwise time would stand still until the old value was passed again.
uint64_t Machine::nowLocked() {
    uint64_t us = platform::clock().microseconds();
    if (!clockStarted_) {
        clockStarted_ = true;
        lastClockUs_ = us;
    }
    if (us > lastClockUs_) {  // a clock that went back (a test installed another) stands still
        elapsedUs_ += us - lastClockUs_;
    }
    lastClockUs_ = us;
    return elapsedUs_;
}

// A card answers four ports: with base 0x360, port 0x363 gives offset 3 and 0x364 is not its own.
// Below the base the difference is negative and would pass the < 4 test, hence port >= base.
Z80Card *Machine::cardAtPort(uint16_t port, unsigned &offset) {
    for (auto &card : isaCards_) {
        uint16_t base = card->config().ioPort;
        if (port >= base && port - base < 4) {
            offset = port - base;
            return card.get();
        }
    }
    return nullptr;
}

uint8_t Machine::portRead(uint16_t port) {
    std::lock_guard lock(mutex_);
    unsigned offset = 0;
    if (Z80Card *card = cardAtPort(port, offset)) {
        return card->portRead(offset);
    }
    ++portStrays_;
    return 0xFF;
}

void Machine::portWrite(uint16_t port, uint8_t value) {
    std::lock_guard lock(mutex_);
    unsigned offset = 0;
    if (Z80Card *card = cardAtPort(port, offset)) {
        // nowLocked() and not now(), which would lock mutex_ a second time on the same thread.
        card->portWrite(offset, value, nowLocked());
        return;
    }
    ++portStrays_;
}

// Cards are asked in turn until one returns a value. A card may own the address and still report
// the access as stray; that is counted, yet its value is returned.
uint32_t Machine::deviceRead(hw::PhysAddr address, unsigned width) {
    std::lock_guard lock(mutex_);
    for (auto &card : t440Cards_) {
        bool stray = false;
        if (std::optional<uint32_t> value = card->read(address, width, stray)) {
            deviceStrays_ += stray ? 1 : 0;
            return *value;
        }
    }
    ++deviceStrays_;
    return width == 1 ? 0xFF : 0xFFFFFFFF;
}

void Machine::deviceWrite(hw::PhysAddr address, unsigned width, uint32_t value) {
    std::lock_guard lock(mutex_);
    for (auto &card : t440Cards_) {
        bool stray = false;
        if (card->write(address, width, value, nowLocked(), stray)) {
            deviceStrays_ += stray ? 1 : 0;
            return;
        }
    }
    ++deviceStrays_;
}

// Has three answers: an error for a slot above 31, an empty vector for a bus the machine lacks,
// and otherwise the slot's configuration bytes, which are 256 times 0xFF when nothing is plugged
// in.
Result<std::vector<uint8_t>> Machine::pciConfig(uint32_t bus, uint32_t slot) {
    std::lock_guard lock(mutex_);
    if (slot > 31) {
        return Error{winerror::kInvalidParameter,
                     "PCI slot " + std::to_string(slot) + " does not exist (slots are 0 to 31)"};
    }
    if (bus >= config_.pciBuses) {
        return std::vector<uint8_t>{};
    }
    for (auto &card : t440Cards_) {
        if (card->config().bus == bus && card->config().slot == slot) {
            auto space = card->configSpace();
            return std::vector<uint8_t>(space.begin(), space.end());
        }
    }
    std::vector<uint8_t> space(256, 0xFF);
    for (const PciDeviceConfig &device : config_.devices) {
        if (device.bus == bus && device.slot == slot) {
            // Such a device has nothing but its identity: vendor 0x1234 is stored low byte first
            // as 34 12, then the device id, then zeros.
            std::fill(space.begin(), space.end(), 0);
            space[0] = static_cast<uint8_t>(device.vendor);
            space[1] = static_cast<uint8_t>(device.vendor >> 8);
            space[2] = static_cast<uint8_t>(device.device);
            space[3] = static_cast<uint8_t>(device.device >> 8);
        }
    }
    return space;
}

Result<hw::PhysAddr> Machine::translate(uint32_t bus, uint64_t busAddress) {
    std::lock_guard lock(mutex_);
    if (bus >= config_.pciBuses) {
        return Error{winerror::kInvalidParameter,
                     "PCI bus " + std::to_string(bus) + " does not exist"};
    }
    // Compared this way round because the sum itself could wrap: with an offset of 0x1000 the
    // highest address accepted is 0xFFFFFFFFFFFFEFFF.
    if (busAddress > UINT64_MAX - config_.pciBusOffset) {
        return Error{winerror::kInvalidParameter,
                     "bus address " + hex(busAddress) + " cannot be translated"};
    }
    hw::PhysAddr physical = busAddress + config_.pciBusOffset;
    for (auto &card : t440Cards_) {
        if (card->config().bus != bus || card->config().failTranslate == 0) {
            continue;
        }
        std::optional<T440Card::Hit> hit = card->find(physical);
        // failTranslate is a mask and range a bit of it: 5 makes memory and control addresses fail
        // and lets registers through. An address that hits no card is translated all the same.
        if (hit && (card->config().failTranslate & hit->range) != 0) {
            return Error{winerror::kGenFailure, "translation of bus address " + hex(busAddress) +
                                                    " on PCI bus " + std::to_string(bus) +
                                                    " failed (fail_translate of [card." +
                                                    card->config().name + "])"};
        }
    }
    return physical;
}

Status Machine::checkMapping(hw::PhysAddr base, uint64_t length) {
    std::lock_guard lock(mutex_);
    // Length 0 is ruled out first, since length - 1 would wrap. Using length - 1 lets a range end
    // exactly on the last address: one byte at UINT64_MAX passes this test.
    if (length == 0 || base > UINT64_MAX - (length - 1)) {
        return Error{winerror::kInvalidParameter,
                     "cannot map " + std::to_string(length) + " bytes at " + hex(base)};
    }
    hw::PhysAddr last = base + length - 1;
    // A range wholly inside the ISA area succeeds whether or not a card has its window there; one
    // that crosses the edge goes on to the T440 search.
    if (base >= hw::kIsaAreaStart && last < hw::kIsaAreaEnd) {
        for (auto &card : isaCards_) {
            // A card with no window open is judged by its power-on window, so fail_map also works
            // before the window is set.
            uint32_t window = card->window().value_or(card->config().window);
            // Both ends are compared: with the window at 0xD0000 a mapping that ends at 0xCFFFF
            // misses it, and one from 0xCF000 to 0xD0000 overlaps by a byte.
            if (card->config().failMap && base < window + hw::kIsaWindowSize && window <= last) {
                return Error{winerror::kGenFailure, "mapping " + hex(base) +
                                                        " failed (fail_map of [card." +
                                                        card->config().name + "])"};
            }
        }
        return {};
    }
    for (auto &card : t440Cards_) {
        std::optional<T440Card::Hit> first = card->find(base);
        std::optional<T440Card::Hit> end = card->find(last);
        // Both ends must lie in the same range of the same CPU, so a mapping that runs from one
        // range into another does not match this card.
        if (!first || !end || first->range != end->range || first->cpu != end->cpu) {
            continue;
        }
        if ((card->config().failMap & first->range) != 0) {
            return Error{winerror::kGenFailure, "mapping " + hex(base) +
                                                    " failed (fail_map of [card." +
                                                    card->config().name + "])"};
        }
        return {};
    }
    return Error{winerror::kInvalidParameter,
                 "no device memory of the machine at " + hex(base) + "-" + hex(last)};
}

hw::ClaimAnswer Machine::claim(uint64_t client, uint32_t owner, const hw::ResourceList &list) {
    std::lock_guard lock(mutex_);
    return claims_.claim(client, owner, list);
}

void Machine::releaseClient(uint64_t client) {
    std::lock_guard lock(mutex_);
    claims_.release(client);
}

// Counting starts at 2^32, so these ids cannot equal one that fits in 32 bits.
uint64_t Machine::newClientId() {
    std::lock_guard lock(mutex_);
    return nextClient_++;
}

void Machine::poll() {
    std::lock_guard lock(mutex_);
    uint64_t now = nowLocked();
    // Taken once for the whole pass: a bit collected here has to be acted on below, or that
    // doorbell is lost.
    uint64_t rung = arena_->takeDoorbells();
    // The TCP ends first: a peer that came or went changes the carrier the cards see, and
    // the cards look at it in this same poll.
    for (auto &end : tcpEnds_) {
        end->service(now);
    }
    for (auto &card : isaCards_) {
        // Bits 0 to 31 stand for ISA cards and those from 32 up for T440 CPUs, so the CPU with
        // arena index 2 has bit 34. hostWrote() comes before tick(), so the processor hears of the
        // write before due wake-ups run.
        if (rung & (1ULL << card->index())) {
            card->processor().hostWrote(now);
        }
        card->processor().tick(now);
    }
    for (auto &card : t440Cards_) {
        for (auto &cpu : card->cpus()) {
            if (rung & (1ULL << (32 + cpu->arenaIndex()))) {
                cpu->processor().hostWrote(now);
            }
            cpu->processor().tick(now);
        }
    }
}

// The smallest wake-up of processors and TCP ends, on the machine's time scale and so to be
// compared with now(), not with the platform clock. Empty when nothing is waiting.
std::optional<uint64_t> Machine::nextWakeup() {
    std::lock_guard lock(mutex_);
    std::optional<uint64_t> earliest;
    auto consider = [&](const Processor &processor) {
        std::optional<uint64_t> wake = processor.nextWakeup();
        if (wake && (!earliest || *wake < *earliest)) {
            earliest = wake;
        }
    };
    for (auto &card : isaCards_) {
        consider(card->processor());
    }
    for (auto &card : t440Cards_) {
        for (auto &cpu : card->cpus()) {
            consider(cpu->processor());
        }
    }
    for (auto &end : tcpEnds_) {
        std::optional<uint64_t> wake = end->nextWakeup();
        if (wake && (!earliest || *wake < *earliest)) {
            earliest = wake;
        }
    }
    return earliest;
}

std::vector<CardStatus> Machine::cards() {
    std::lock_guard lock(mutex_);
    std::vector<CardStatus> out;
    for (auto &card : isaCards_) {
        const IsaCardConfig &c = card->config();
        out.push_back({c.name, modelName(c.model), "io " + hex(c.ioPort),
                       "window " + (card->window() ? hex(*card->window()) : std::string("none")) +
                           " page " + std::to_string(card->page()),
                       card->processor().state()});
    }
    for (auto &card : t440Cards_) {
        const T440Config &c = card->config();
        for (auto &cpu : card->cpus()) {
            out.push_back(
                {c.name + "." + cpu->processor().identity().cpu, "T440",
                 "bus " + std::to_string(c.bus) + " slot " + std::to_string(c.slot),
                 "memory " + hex(cpu->memoryBase()) + (cpu->enabled() ? " enabled" : " disabled"),
                 cpu->processor().state()});
        }
    }
    return out;
}

// ISA cards are searched first. A T440 name without a CPU means the card's first one, so with CPUs
// A and B in that order "p" and "p.A" give the same memory.
std::optional<CardMemory> Machine::memoryOf(const std::string &name) {
    for (auto &card : isaCards_) {
        if (card->config().name == name) {
            return card->memory();
        }
    }
    for (auto &card : t440Cards_) {
        for (auto &cpu : card->cpus()) {
            std::string cpuName = card->config().name + "." + cpu->processor().identity().cpu;
            if (cpuName == name || (card->config().name == name && cpu == card->cpus().front())) {
                return cpu->memory();
            }
        }
    }
    return std::nullopt;
}

Result<std::vector<uint8_t>> Machine::dump(const std::string &card, uint32_t offset,
                                           uint32_t length) {
    std::lock_guard lock(mutex_);
    std::optional<CardMemory> memory = memoryOf(card);
    if (!memory) {
        return Error{winerror::kFileNotFound, "no card \"" + card + "\" in this machine"};
    }
    // Subtracting avoids a 32-bit sum that wraps: offset 0x10 plus length 0xFFFFFFF8 would come to
    // 8. The first test keeps the difference from going below zero.
    if (offset > memory->size() || length > memory->size() - offset) {
        return Error{winerror::kInvalidParameter,
                     "the card's memory ends at " + hex(memory->size())};
    }
    std::vector<uint8_t> bytes(length);
    memory->read(offset, bytes);
    return bytes;
}

hw::simwire::StrayCounts Machine::strays() {
    std::lock_guard lock(mutex_);
    return {arena_->strays() + deviceStrays_, portStrays_};
}

// Takes no lock: the card list does not change after construction, so the pointer is good for the
// machine's lifetime.
Z80Card *Machine::isaCard(const std::string &name) {
    for (auto &card : isaCards_) {
        if (card->config().name == name) {
            return card.get();
        }
    }
    return nullptr;
}

bool Machine::setLineCut(const std::string &name, bool cut) {
    std::lock_guard lock(mutex_);
    line::Line *found = lines_.find(name);
    if (found != nullptr) {
        found->setCut(cut);
        arena_->kick();  // the programs look at their signals at once
    }
    return found != nullptr;
}

bool Machine::setLineErrorRate(const std::string &name, double rate) {
    std::lock_guard lock(mutex_);
    line::Line *found = lines_.find(name);
    if (found != nullptr) {
        found->setErrorRate(rate);
    }
    return found != nullptr;
}

// The end's name does not say which line it is on, so each line is offered it until one accepts.
bool Machine::holdModemSignalLow(const std::string &end, line::ModemSignal signal, bool held) {
    std::lock_guard lock(mutex_);
    for (line::Line *l : lines_.lines()) {
        if (l->holdSignalLow(end, signal, held)) {
            arena_->kick();
            return true;
        }
    }
    return false;
}

Status Machine::startCapture(const std::string &name, const std::filesystem::path &file) {
    std::lock_guard lock(mutex_);
    line::Line *found = lines_.find(name);
    if (found == nullptr) {
        return Error{winerror::kFileNotFound, "no line \"" + name + "\" in this machine"};
    }
    // The file is opened before the earlier capture stops, so a bad name changes nothing.
    auto opened = capture::CaptureFile::create(file);
    if (!opened) {
        return opened.error();
    }
    found->setTap(std::make_shared<capture::LineCapture>(std::move(*opened)));
    return {};
}

Status Machine::stopCapture(const std::string &name) {
    std::lock_guard lock(mutex_);
    line::Line *found = lines_.find(name);
    if (found == nullptr) {
        return Error{winerror::kFileNotFound, "no line \"" + name + "\" in this machine"};
    }
    // Tells an idle line apart from an unknown one, so the caller gets kNotReady and not
    // kFileNotFound.
    if (!found->tap()) {
        return Error{winerror::kNotReady, "no capture runs on line \"" + name + "\""};
    }
    found->setTap(nullptr);
    return {};
}

T440Card *Machine::t440Card(const std::string &name) {
    for (auto &card : t440Cards_) {
        if (card->config().name == name) {
            return card.get();
        }
    }
    return nullptr;
}

}  // namespace kova::sim
