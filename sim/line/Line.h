#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/MachineConfig.h"
#include "sim/line/LineTap.h"

// A cable between the line ports of cards, as the machine file's [line.NAME] sections join
// them. A port transmits a burst of bytes (one transmission, PADs and SYNs included) at a bit
// rate; the line works out when the last bit reaches the other ends and hands the burst over
// whole at that machine time, to the microsecond. Nothing is timed byte by byte: a receiving
// program asks when the next burst arrives and is woken then.
//
// A receiver also learns when a burst starts: once its first character has arrived, the port
// announces the burst with the time its last character will arrive. A long burst keeps the
// line busy for a long time before it is handed over, and a receiver that waits with a timer
// needs to know that characters are coming.
//
// The line also carries what the modems of its ends tell each other: a port sees carrier
// (DCD) while the line is intact and another end listens with its DTR raised. A line can be
// cut and restored, its bit error rate changed, and a modem signal of one end held low, for
// tests and demos; each change marks the ports so that their programs look at their signals
// at the next poll.
namespace kova::sim::line {

class Line;

// One end of a line, or a port with no cable at all (a card that is on no line): such a port
// still times what it sends but nobody hears it, and it never sees carrier.
class LinePort {
  public:
    LinePort() = default;
    LinePort(Line *line, std::string name) : line_(line), name_(std::move(name)) {}
    LinePort(const LinePort &) = delete;
    LinePort &operator=(const LinePort &) = delete;

    const std::string &name() const { return name_; }
    bool connected() const { return line_ != nullptr; }
    // The line's clock for a card set to external clocking (9600 without a line).
    uint32_t clockBps() const;

    // A program listens on the port from its start to its stop. Attaching and detaching
    // drops whatever was on its way to this port.
    void attach();
    void detach();
    bool attached() const { return attached_; }

    void setDtr(bool raised);
    bool dtr() const { return dtr_; }
    // Carrier from another end of the line.
    bool carrier() const;
    // CTS held low at this end by the control interface.
    bool ctsHeldLow() const { return ctsHeldLow_; }

    // Sends a transmission that starts when the port has finished the previous one (or now)
    // at bitsPerSecond. Returns the machine time in microseconds (rounded up) at which the
    // last bit has left, which is when the other ends receive the burst.
    uint64_t transmit(uint64_t nowUs, std::span<const uint8_t> bytes, uint32_t bitsPerSecond);
    // The machine time in microseconds at which the port's transmitter falls idle.
    uint64_t idleAt() const { return busyUntilUs_; }

    // A burst whose first character has reached this port. Its characters keep arriving
    // until lastUs, when the burst is handed over whole, unless the line is cut first (then
    // it is dropped and nothing more comes of it). Machine times in microseconds.
    struct Arriving {
        uint64_t firstUs;
        uint64_t lastUs;
    };
    // When the first character of the next burst not yet announced arrives.
    std::optional<uint64_t> nextStart() const;
    // The bursts whose first character has arrived by nowUs, each announced once, earliest
    // start first.
    std::vector<Arriving> takeStarted(uint64_t nowUs);

    // When the next burst for this port arrives.
    std::optional<uint64_t> nextArrival() const;
    // The bursts that have arrived by nowUs, oldest first.
    std::vector<std::vector<uint8_t>> takeArrived(uint64_t nowUs);
    // The same, each with the name of the end that sent it, for a receiver that tells the
    // directions of the line apart.
    struct FromEnd {
        std::string sender;
        std::size_t senderIndex = 0;  // the sender's place in the line's list of ends, from 0
        std::vector<uint8_t> bytes;
    };
    std::vector<FromEnd> takeArrivedFromEnds(uint64_t nowUs);
    // The characters of announced bursts that have reached this port by nowUs, before the
    // bursts are handed over whole: the bit times since each burst's first character, at the
    // rate it was sent. Earliest start first.
    std::vector<FromEnd> charactersSoFar(uint64_t nowUs) const;

    // Set when a signal this port sees may have changed; the program clears it once it has
    // looked.
    bool signalsChanged() const { return signalsChanged_; }
    void clearSignalsChanged() { signalsChanged_ = false; }

  private:
    friend class Line;
    struct Burst {
        uint64_t startUs;  // the first character has arrived
        uint64_t arrivalUs;
        std::vector<uint8_t> bytes;
        bool announced = false;
        const LinePort *sender = nullptr;
    };

    FromEnd fromEnd(const LinePort *sender, std::vector<uint8_t> bytes) const;

    Line *line_ = nullptr;
    std::string name_;
    bool attached_ = false;
    bool dtr_ = false;
    bool ctsHeldLow_ = false;
    bool dcdHeldLow_ = false;
    bool signalsChanged_ = false;
    uint64_t busyUntilUs_ = 0;
    std::deque<Burst> inbound_;
};

// The signals the control interface can hold low at one end.
enum class ModemSignal { Dcd, Cts };

class Line {
  public:
    explicit Line(const LineConfig &config);
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    const std::string &name() const { return config_.name; }
    uint32_t clockBps() const { return config_.clockBps; }
    double errorRate() const { return config_.errorRate; }
    bool cut() const { return cut_; }

    // The port of an end ("a", "p.A"); nothing for a name that is not an end of this line.
    LinePort *port(const std::string &end);
    std::vector<LinePort *> ports();

    // Control: cutting drops every burst under way; restoring lets traffic through again.
    void setCut(bool cut);
    void setErrorRate(double rate);
    // Holds a signal low at one end (held) or lets it follow the line again (not held).
    bool holdSignalLow(const std::string &end, ModemSignal signal, bool held);

    // An observer of every transmission (a capture), or nothing. The line shares it with
    // whoever set it, so the observer stays alive while a transmission reaches it.
    void setTap(std::shared_ptr<LineTap> tap) { tap_ = std::move(tap); }
    const std::shared_ptr<LineTap> &tap() const { return tap_; }

  private:
    friend class LinePort;
    // sentUs and bitsPerSecond time the transmission for the tap; without them it is taken
    // as sent at startUs at the line's clock.
    void deliver(LinePort &from, uint64_t startUs, uint64_t arrivalUs, std::vector<uint8_t> bytes,
                 std::optional<uint64_t> sentUs = std::nullopt, uint32_t bitsPerSecond = 0);
    // Damages bits at the error rate; answers how many.
    uint32_t corrupt(std::vector<uint8_t> &bytes);
    void showTap(const LinePort &from, uint64_t sentUs, uint32_t bitsPerSecond,
                 const std::vector<uint8_t> &bytes, uint32_t damagedBits);
    void markAll();

    LineConfig config_;
    bool cut_ = false;
    std::vector<std::unique_ptr<LinePort>> ports_;
    std::mt19937_64 random_;
    std::shared_ptr<LineTap> tap_;
};

}  // namespace kova::sim::line
