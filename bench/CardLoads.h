#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/protocol/BscConfig.h"
#include "platform/Clock.h"
#include "tools/galvor/CardApi.h"
#include "tools/galvor/Edition.h"

// Card loads for the benchmarks: the code loader's own sequence (galvor's Loader) run in the
// benchmark's process on the library, with the settings a configured system holds.
namespace kova::bench {

// Registry values of a configured card: an ISA card at a port with its window, or one CPU
// of a T440 on a PCI slot.
bool configureIsaCard(unsigned card, uint16_t ioPort, uint32_t windowSegment,
                      uint32_t windowOffset);
bool configureT440Cpu(unsigned card, unsigned bus, unsigned slot, unsigned cpu);

// kova.ini as the configurator leaves it: the build's firmware images as the code files, a
// configuration file holding `record` in `directory` for each of `cards`, and the library's
// time-out in seconds.
bool configureLoads(const std::filesystem::path &directory, const std::vector<unsigned> &cards,
                    const protocol::BscConfig &record, unsigned timeoutSeconds);

// The system clock, except that it adds up the time its sleeps take (the loader's wait after
// starting the processor is one), so that a benchmark can leave that time out of what it
// reports. Made while the system clock is installed.
class SleepMeasuringClock : public platform::Clock {
  public:
    SleepMeasuringClock() : system_(platform::clock()) {}
    uint32_t tickCount() override { return system_.tickCount(); }
    void sleep(uint32_t milliseconds) override;
    platform::LocalTime localTime() override { return system_.localTime(); }
    timespec kernelDeadline(uint32_t milliseconds) override {
        return system_.kernelDeadline(milliseconds);
    }

    // Seconds spent asleep since the last call, and starts again from 0.
    double takeSleptSeconds();

  private:
    platform::Clock &system_;
    std::atomic<uint64_t> sleptNs_{0};
};

// One byte the loader moved: written, or read back to verify it.
struct ByteMove {
    uint32_t offset;
    uint8_t value;
    bool write;
};

// The loader's card access passed on to another CardApi and recorded: every byte written and
// read (in order, with its offset and value), the number of calls of every kind, and the
// time spent in the byte calls.
class RecordingCards : public galvor::CardApi {
  public:
    explicit RecordingCards(galvor::CardApi &cards) : cards_(cards) {}

    void reset();
    const std::vector<ByteMove> &moves() const { return moves_; }
    uint64_t calls() const { return calls_; }
    double byteSeconds() const { return byteSeconds_; }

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
    galvor::CardApi &cards_;
    std::vector<ByteMove> moves_;
    uint64_t calls_ = 0;
    double byteSeconds_ = 0;
};

// Loads one card with the edition's whole sequence, as the loader's Load command does; true
// when the loader finished ("Finished loading the card."). The loader's lines are added to
// `lines`, one per line.
bool loadCard(const galvor::Edition &edition, galvor::CardApi &cards, uint8_t card,
              std::string &lines);

}  // namespace kova::bench
