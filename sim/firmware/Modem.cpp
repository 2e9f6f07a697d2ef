#include "sim/firmware/Modem.h"

namespace kova::sim::bscv2 {

Modem::Modem(line::LinePort &port, bool switched, uint32_t waitCtsMs)
    : port_(port), switched_(switched), waitCtsMs_(waitCtsMs) {}

void Modem::start(uint64_t nowMs) {
    setControl(true, !switched_, nowMs);
}

void Modem::setControl(bool dtr, bool rts, uint64_t nowMs) {
    dtr_ = dtr;
    port_.setDtr(dtr);
    bool was = this->rts();
    hostRts_ = rts;
    rtsChanged(was, nowMs);
}

bool Modem::cts(uint64_t nowMs) const {
    if (!rts() || port_.ctsHeldLow()) {
        return false;
    }
    return !switched_ || nowMs >= rtsRaisedAt_ + waitCtsMs_;
}

std::optional<uint64_t> Modem::ctsRisesAt(uint64_t nowMs) const {
    if (!switched_ || !rts() || port_.ctsHeldLow() || nowMs >= rtsRaisedAt_ + waitCtsMs_) {
        return std::nullopt;
    }
    return rtsRaisedAt_ + waitCtsMs_;
}

void Modem::raiseForTransmit(uint64_t nowMs) {
    bool was = rts();
    transmitRts_ = true;
    rtsChanged(was, nowMs);
}

void Modem::dropAfterTransmit() {
    transmitRts_ = false;
}

void Modem::rtsChanged(bool wasRaised, uint64_t nowMs) {
    if (!wasRaised && rts()) {
        rtsRaisedAt_ = nowMs;
    }
}

}  // namespace kova::sim::bscv2
