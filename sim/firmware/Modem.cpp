/*
 * Works out CTS by arithmetic on the time RTS last went up, so no timer runs here and callers pass
 * the current time. The host's and the transmitter's RTS are kept apart and combined by rts().
 */
#include "sim/firmware/Modem.h"

namespace kova::sim::bscv2 {

Modem::Modem(line::LinePort &port, bool switched, uint32_t waitCtsUs)
    : port_(port), switched_(switched), waitCtsUs_(waitCtsUs) {}

void Modem::start(uint64_t nowUs) {
    setControl(true, !switched_, nowUs);
}

void Modem::setControl(bool dtr, bool rts, uint64_t nowUs) {
    dtr_ = dtr;
    port_.setDtr(dtr);
    bool was = this->rts();
    hostRts_ = rts;
    rtsChanged(was, nowUs);
}

bool Modem::cts(uint64_t nowUs) const {
    if (!rts() || port_.ctsHeldLow()) {
        return false;
    }
    return !switched_ || nowUs >= rtsRaisedAtUs_ + waitCtsUs_;
}

std::optional<uint64_t> Modem::ctsRisesAt(uint64_t nowUs) const {
    if (!switched_ || !rts() || port_.ctsHeldLow() || nowUs >= rtsRaisedAtUs_ + waitCtsUs_) {
        return std::nullopt;
    }
    return rtsRaisedAtUs_ + waitCtsUs_;
}

void Modem::raiseForTransmit(uint64_t nowUs) {
    bool was = rts();
    transmitRts_ = true;
    rtsChanged(was, nowUs);
}

void Modem::dropAfterTransmit() {
    transmitRts_ = false;
}

void Modem::rtsChanged(bool wasRaised, uint64_t nowUs) {
    // Only a rising edge restarts the wait: raised at 1000 with a wait of 500, a second raise at
    // 1200 leaves CTS due at 1500.
    if (!wasRaised && rts()) {
        rtsRaisedAtUs_ = nowUs;
    }
}

}  // namespace kova::sim::bscv2
