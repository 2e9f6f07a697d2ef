/*
 * Carries bursts between the ends of a line in machine time and derives the carrier each end sees.
 * LinePort::transmit computes when a burst starts and ends, then Line::deliver damages its bits,
 * shows it to the tap and queues a copy at each listening port. Receivers poll their port with the
 * current time for bursts that have started or arrived. The inbound queues stay sorted by arrival
 * time, which lets the arrival methods look only at the front.
 */
#include "sim/line/Line.h"

#include <algorithm>

namespace kova::sim::line {

namespace {

constexpr uint32_t kUnconnectedClockBps = 9600;

// A fixed seed per line, made from its name, so that a noisy line damages the same bits in
// every run of a test.
uint64_t seedFor(const std::string &name) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    // Reading the name as unsigned char keeps bytes above 0x7F from being sign-extended, which
    // would make the seed depend on the platform.
    for (unsigned char c : name) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

}  // namespace

uint32_t LinePort::clockBps() const {
    return line_ != nullptr ? line_->clockBps() : kUnconnectedClockBps;
}

// Marks all ports, since attaching can change the carrier the other ends see. DTR is left as it
// is, so other ends get carrier from here only once it is raised too.
void LinePort::attach() {
    attached_ = true;
    inbound_.clear();
    if (line_ != nullptr) {
        line_->markAll();
    }
}

void LinePort::detach() {
    attached_ = false;
    // DTR drops with the program, so the next one to attach must raise it itself. busyUntilUs_
    // stays: what was already sent still occupies the transmitter.
    dtr_ = false;
    inbound_.clear();
    if (line_ != nullptr) {
        line_->markAll();
    }
}

void LinePort::setDtr(bool raised) {
    if (dtr_ == raised) {
        return;
    }
    dtr_ = raised;
    if (line_ != nullptr) {
        line_->markAll();
    }
}

bool LinePort::carrier() const {
    if (line_ == nullptr || line_->cut() || dcdHeldLow_) {
        return false;
    }
    for (LinePort *other : line_->ports()) {
        if (other != this && other->attached_ && other->dtr_) {
            return true;
        }
    }
    return false;
}

// Example: 3 bytes at 9600 bit/s sent at 1000 take 2500 microseconds, so they arrive at 3500 and
// the first character is in at 1834 (833.3 rounded up). A second call at 2000 starts at 3500,
// behind the first. An empty transmission takes no time and arrives when it starts.
uint64_t LinePort::transmit(uint64_t nowUs, std::span<const uint8_t> bytes,
                            uint32_t bitsPerSecond) {
    uint32_t bps = bitsPerSecond != 0 ? bitsPerSecond : clockBps();
    uint64_t sentUs = std::max(nowUs, busyUntilUs_);
    uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    busyUntilUs_ = sentUs + (bits * 1000000 + bps - 1) / bps;
    uint64_t arrivalUs = busyUntilUs_;
    // The first character has arrived when its eighth bit has.
    uint64_t firstBits = bytes.empty() ? 0 : 8;
    uint64_t startUs = sentUs + (firstBits * 1000000 + bps - 1) / bps;
    if (line_ != nullptr) {
        line_->deliver(*this, std::min(startUs, arrivalUs), arrivalUs,
                       std::vector<uint8_t>(bytes.begin(), bytes.end()), sentUs, bps);
    }
    return arrivalUs;
}

// Looks through the whole queue because it is ordered by arrival: a long burst may start first and
// still stand behind a short one from another end.
std::optional<uint64_t> LinePort::nextStart() const {
    std::optional<uint64_t> next;
    for (const Burst &burst : inbound_) {
        if (!burst.announced && (!next || burst.startUs < *next)) {
            next = burst.startUs;
        }
    }
    return next;
}

std::vector<LinePort::Arriving> LinePort::takeStarted(uint64_t nowUs) {
    std::vector<Arriving> started;
    for (Burst &burst : inbound_) {
        if (!burst.announced && burst.startUs <= nowUs) {
            // The burst stays queued after its announcement, and the flag keeps later calls from
            // reporting it again.
            burst.announced = true;
            started.push_back(Arriving{burst.startUs, burst.arrivalUs});
        }
    }
    std::stable_sort(started.begin(), started.end(),
                     [](const Arriving &x, const Arriving &y) { return x.firstUs < y.firstUs; });
    return started;
}

std::optional<uint64_t> LinePort::nextArrival() const {
    if (inbound_.empty()) {
        return std::nullopt;
    }
    return inbound_.front().arrivalUs;
}

std::vector<std::vector<uint8_t>> LinePort::takeArrived(uint64_t nowUs) {
    std::vector<std::vector<uint8_t>> arrived;
    while (!inbound_.empty() && inbound_.front().arrivalUs <= nowUs) {
        arrived.push_back(std::move(inbound_.front().bytes));
        inbound_.pop_front();
    }
    return arrived;
}

// Finds the index by comparing addresses, which works because the line creates its ports once, in
// the order of its ends, and keeps them.
LinePort::FromEnd LinePort::fromEnd(const LinePort *sender, std::vector<uint8_t> bytes) const {
    FromEnd out;
    out.bytes = std::move(bytes);
    if (sender != nullptr && line_ != nullptr) {
        out.sender = sender->name();
        for (const auto &port : line_->ports_) {
            if (port.get() == sender) {
                break;
            }
            ++out.senderIndex;
        }
    }
    return out;
}

std::vector<LinePort::FromEnd> LinePort::takeArrivedFromEnds(uint64_t nowUs) {
    std::vector<FromEnd> arrived;
    while (!inbound_.empty() && inbound_.front().arrivalUs <= nowUs) {
        Burst &burst = inbound_.front();
        arrived.push_back(fromEnd(burst.sender, std::move(burst.bytes)));
        inbound_.pop_front();
    }
    return arrived;
}

std::vector<LinePort::FromEnd> LinePort::charactersSoFar(uint64_t nowUs) const {
    std::vector<const Burst *> under;
    for (const Burst &burst : inbound_) {
        // A burst that is complete at nowUs is left out here, as the take methods now hand it
        // over. Nothing is removed, so repeated calls return a growing prefix of the same burst,
        // not just the new characters.
        if (burst.startUs <= nowUs && burst.arrivalUs > nowUs) {
            under.push_back(&burst);
        }
    }
    std::stable_sort(under.begin(), under.end(),
                     [](const Burst *x, const Burst *y) { return x->startUs < y->startUs; });
    std::vector<FromEnd> out;
    for (const Burst *burst : under) {
        // The first character is in at startUs, the last at arrivalUs; the ones between
        // come at an even pace.
        std::size_t total = burst->bytes.size();
        uint64_t span = burst->arrivalUs - burst->startUs;
        std::size_t count = total == 0 ? 0 : 1;
        if (span > 0 && total > 1) {
            // Example: 5 bytes with the first in at 1000 and the last at 5000 give, at 3500, 1 + 4
            // * 2500 / 4000 = 3 characters. The division rounds down, so a character counts only
            // once it is complete.
            count = 1 + static_cast<std::size_t>((total - 1) * (nowUs - burst->startUs) / span);
        }
        count = std::min(count, total);
        out.push_back(fromEnd(
            burst->sender,
            std::vector<uint8_t>(burst->bytes.begin(),
                                 burst->bytes.begin() + static_cast<std::ptrdiff_t>(count))));
    }
    return out;
}

Line::Line(const LineConfig &config) : config_(config), random_(seedFor(config.name)) {
    for (const std::string &end : config_.ends) {
        ports_.push_back(std::make_unique<LinePort>(this, end));
    }
}

LinePort *Line::port(const std::string &end) {
    for (auto &port : ports_) {
        if (port->name() == end) {
            return port.get();
        }
    }
    return nullptr;
}

std::vector<LinePort *> Line::ports() {
    std::vector<LinePort *> out;
    for (auto &port : ports_) {
        out.push_back(port.get());
    }
    return out;
}

void Line::setCut(bool cut) {
    if (cut_ == cut) {
        return;
    }
    cut_ = cut;
    // Only cutting empties the queues. Restoring brings nothing back, and bursts sent during the
    // cut were not queued at all.
    if (cut_) {
        for (auto &port : ports_) {
            port->inbound_.clear();
        }
    }
    markAll();
}

// Applies to later transmissions only, since bits are damaged when a burst is sent, not when it
// arrives.
void Line::setErrorRate(double rate) {
    config_.errorRate = std::clamp(rate, 0.0, 1.0);
}

bool Line::holdSignalLow(const std::string &end, ModemSignal signal, bool held) {
    LinePort *target = port(end);
    if (target == nullptr) {
        return false;
    }
    (signal == ModemSignal::Dcd ? target->dcdHeldLow_ : target->ctsHeldLow_) = held;
    // Marks just this end, because a held signal changes only what this end sees.
    target->signalsChanged_ = true;
    return true;
}

// Runs at the moment of sending, so who receives is settled then: a port that begins to listen
// while the burst is under way misses it.
void Line::deliver(LinePort &from, uint64_t startUs, uint64_t arrivalUs, std::vector<uint8_t> bytes,
                   std::optional<uint64_t> sentUs, uint32_t bitsPerSecond) {
    uint64_t sent = sentUs.value_or(startUs);
    uint32_t bps = bitsPerSecond != 0 ? bitsPerSecond : clockBps();
    if (cut_) {
        showTap(from, sent, bps, bytes, 0);
        return;
    }
    // Damage is done once, before the copies are made, so the tap and all receivers get the same
    // bits.
    uint32_t damaged = corrupt(bytes);
    showTap(from, sent, bps, bytes, damaged);
    for (auto &port : ports_) {
        // A receiver hears the line only while its program listens with its modem ready;
        // a DCD held low stands for a receiver that has lost the signal.
        if (port.get() == &from || !port->attached_ || !port->dtr_ || port->dcdHeldLow_) {
            continue;
        }
        // Bursts from one sender arrive in order; those of two senders are kept in arrival
        // order too.
        auto at = std::upper_bound(
            port->inbound_.begin(), port->inbound_.end(), arrivalUs,
            [](uint64_t when, const LinePort::Burst &burst) { return when < burst.arrivalUs; });
        // With equal arrival times the new burst goes behind those already queued, so the order of
        // sending is kept.
        port->inbound_.insert(at, LinePort::Burst{startUs, arrivalUs, bytes, false, &from});
    }
}

// Every bit is damaged with the line's error rate, independently. The gaps between damaged
// bits follow a geometric distribution, so a clean line costs nothing and a noisy one costs a
// draw per damaged bit.
uint32_t Line::corrupt(std::vector<uint8_t> &bytes) {
    double rate = config_.errorRate;
    if (rate <= 0.0 || bytes.empty()) {
        return 0;
    }
    uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    // Handled apart because the geometric distribution needs a probability below 1.
    if (rate >= 1.0) {
        for (uint8_t &b : bytes) {
            b = static_cast<uint8_t>(~b);
        }
        return static_cast<uint32_t>(bits);
    }
    uint32_t damaged = 0;
    std::geometric_distribution<uint64_t> gap(rate);
    // Each gap counts the intact bits before the next damaged one. Gaps of 5 and 3 damage bits 5
    // and 9, that is bit 5 of byte 0 and bit 1 of byte 1.
    for (uint64_t bit = gap(random_); bit < bits; bit += 1 + gap(random_)) {
        bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ++damaged;
    }
    return damaged;
}

void Line::showTap(const LinePort &from, uint64_t sentUs, uint32_t bitsPerSecond,
                   const std::vector<uint8_t> &bytes, uint32_t damagedBits) {
    if (!tap_) {
        return;
    }
    Crossing crossing;
    crossing.startUs = sentUs;
    crossing.bitsPerSecond = bitsPerSecond;
    // A view of the caller's buffer, valid only during the call to crossed; an observer that keeps
    // the bytes must copy them.
    crossing.bytes = bytes;
    crossing.damagedBits = damagedBits;
    crossing.lost = cut_;
    crossing.signals = (from.dtr_ ? kSenderDtr : 0) | (from.ctsHeldLow_ ? 0 : kSenderCts) |
                       (from.carrier() ? kSenderCarrier : 0);
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        const LinePort &port = *ports_[i];
        if (&port == &from) {
            crossing.sender = static_cast<unsigned>(i);
        } else if (!cut_ && port.attached_ && port.dtr_ && !port.dcdHeldLow_) {
            crossing.signals |= kReceiverListens;
        }
    }
    tap_->crossed(*this, crossing);
}

void Line::markAll() {
    for (auto &port : ports_) {
        port->signalsChanged_ = true;
    }
}

}  // namespace kova::sim::line
