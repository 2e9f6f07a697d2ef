/*
 * Prepares the settings a card load reads, runs the load in this process and measures it. The
 * configure functions write registry values, kova.ini entries and per-card configuration files,
 * and must succeed before loadCard is of use. RecordingCards can stand between the loader and the
 * real card access, forwarding each call while it counts it. SleepMeasuringClock separately totals
 * the time spent asleep, so a caller can subtract it from a measured load.
 */
#include "bench/CardLoads.h"

#include <chrono>
#include <utility>

#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Registry.h"
#include "tools/galvor/Loader.h"

namespace kova::bench {

namespace {

namespace kini = settings::kovaini;
using Steady = std::chrono::steady_clock;

// Stops at the first write that fails; values written before it stay in the registry, as do other
// values already under the card's key.
bool setValues(unsigned card, std::initializer_list<std::pair<std::string_view, uint32_t>> values) {
    platform::Registry registry;
    for (auto [name, value] : values) {
        if (!registry.writeValue(settings::cardKey(card), name, value).ok()) {
            return false;
        }
    }
    return true;
}

// Times a call and adds its seconds to `total`.
template <class Call>
auto timed(double &total, Call call) {
    // The result is held in a local so that the clock is read again only after the call has ended.
    // The call must therefore return a value.
    const auto start = Steady::now();
    auto result = call();
    total += std::chrono::duration<double>(Steady::now() - start).count();
    return result;
}

}  // namespace

bool configureIsaCard(unsigned card, uint16_t ioPort, uint32_t windowSegment,
                      uint32_t windowOffset) {
    namespace reg = settings::regvalue;
    return setValues(card, {{reg::kIoPort, ioPort},
                            {reg::kWindowSegment, windowSegment},
                            {reg::kWindowOffset, windowOffset},
                            {reg::kWindowSize, 8192}});
}

bool configureT440Cpu(unsigned card, unsigned bus, unsigned slot, unsigned cpu) {
    namespace reg = settings::regvalue;
    return setValues(card, {{reg::kBusNumber, bus},
                            {reg::kSlotNumber, slot},
                            {reg::kCpu, cpu},
                            {reg::kHardWareType, 440}});
}

bool configureLoads(const std::filesystem::path &directory, const std::vector<unsigned> &cards,
                    const protocol::BscConfig &record, unsigned timeoutSeconds) {
    const std::string images = KOVA_FIRMWARE_DIR;
    if (!kini::writeString(kini::kSectionGalvor, kini::kKeyCode440, images + "/bsc.440").ok() ||
        !kini::writeString(kini::kSectionGalvor, kini::kKeyCode310, images + "/bsc.310").ok() ||
        !kini::writeTimeoutSeconds(timeoutSeconds).ok()) {
        return false;
    }
    // The error_code overload reports failure without throwing, and a directory that already
    // exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    for (unsigned card : cards) {
        const std::string path = (directory / ("bsc_cfg." + std::to_string(card))).string();
        // The file is saved before its name goes into kova.ini, so a failed save leaves no new
        // entry pointing at it. Card 3 gets bsc_cfg.3.
        if (!settings::saveBscConfigFile(path, record).ok() ||
            !kini::writeConfigFileName(card, path).ok()) {
            return false;
        }
    }
    return true;
}

void SleepMeasuringClock::sleep(uint32_t milliseconds) {
    // Measures the real duration, since a sleep can last longer than the milliseconds asked for.
    const auto start = Steady::now();
    system_.sleep(milliseconds);
    sleptNs_ += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count());
}

double SleepMeasuringClock::takeSleptSeconds() {
    // Reading and zeroing are one atomic step, so a sleep that ends on another thread meanwhile is
    // counted in this call or the next, never lost. 1,500,000,000 ns gives 1.5.
    return static_cast<double>(sleptNs_.exchange(0)) * 1e-9;
}

void RecordingCards::reset() {
    moves_.clear();
    calls_ = 0;
    byteSeconds_ = 0;
}

int RecordingCards::setup() {
    ++calls_;
    return cards_.setup();
}
int RecordingCards::cleanup() {
    ++calls_;
    return cards_.cleanup();
}
int RecordingCards::prepareForLoading(uint8_t card) {
    ++calls_;
    return cards_.prepareForLoading(card);
}
int RecordingCards::loadComplete(uint8_t card) {
    ++calls_;
    return cards_.loadComplete(card);
}

uint8_t RecordingCards::readByte(uint8_t card, uint32_t offset) {
    ++calls_;
    // The move is recorded after the read, when its value is known, and outside the timed call, so
    // growth of the vector does not count as card time.
    const uint8_t value = timed(byteSeconds_, [&] { return cards_.readByte(card, offset); });
    moves_.push_back({offset, value, false});
    return value;
}

int RecordingCards::writeByte(uint8_t card, uint32_t offset, uint8_t value) {
    ++calls_;
    // Recorded before the write and whatever it returns, so moves_ also holds writes that failed.
    moves_.push_back({offset, value, true});
    return timed(byteSeconds_, [&] { return cards_.writeByte(card, offset, value); });
}

uint8_t RecordingCards::readPort(uint8_t card, uint16_t port) {
    // Port accesses add to the call count only, not to moves_ or byteSeconds_.
    ++calls_;
    return cards_.readPort(card, port);
}
int RecordingCards::writePort(uint8_t card, uint16_t port, uint8_t value) {
    ++calls_;
    return cards_.writePort(card, port, value);
}
int RecordingCards::zeroWindow(uint8_t card) {
    ++calls_;
    return cards_.zeroWindow(card);
}
uint32_t RecordingCards::getCards() {
    ++calls_;
    return cards_.getCards();
}
int RecordingCards::startT440(uint8_t card) {
    ++calls_;
    return cards_.startT440(card);
}
int RecordingCards::stopT440(uint8_t card) {
    ++calls_;
    return cards_.stopT440(card);
}
uint8_t RecordingCards::control(protocol::CommandBlock &block, uint8_t card) {
    ++calls_;
    return cards_.control(block, card);
}

bool loadCard(const galvor::Edition &edition, galvor::CardApi &cards, uint8_t card,
              std::string &lines) {
    bool finished = false;
    galvor::Loader loader(edition, cards, [&](const std::string &line) {
        lines += line;
        lines += '\n';
        // Once set, the flag stays set whatever lines follow; the text must match exactly.
        finished = finished || line == "Finished loading the card.";
    });
    loader.setCard(card);
    return loader.LoadCard() == 1 && finished;
}

}  // namespace kova::bench
