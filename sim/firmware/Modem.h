#pragma once

#include <cstdint>
#include <optional>

#include "sim/line/Line.h"

// The card's modem signals. DTR and RTS are raised by the firmware when it starts (RTS only
// when the modem is not switched) and set by SET_MODEM_STATUS afterwards. DCD is the carrier
// of the other end of the line. CTS answers RTS: at once on a constant-carrier modem; with
// switched CTS/RTS it rises wait_CTS_timer after RTS, and the firmware itself raises RTS for
// each transmission and drops it afterwards (unless the host holds it). The control interface
// can hold CTS low at the port.
namespace kova::sim::bscv2 {

class Modem {
  public:
    Modem(line::LinePort &port, bool switched, uint32_t waitCtsUs);

    void start(uint64_t nowUs);
    void setControl(bool dtr, bool rts, uint64_t nowUs);
    bool dtr() const { return dtr_; }
    bool hostRts() const { return hostRts_; }
    bool rts() const { return hostRts_ || transmitRts_; }

    bool dcd() const { return port_.carrier(); }
    bool cts(uint64_t nowUs) const;
    // When CTS will rise after the RTS raised for a transmission; nothing when it is up or
    // will not rise by itself.
    std::optional<uint64_t> ctsRisesAt(uint64_t nowUs) const;

    // The firmware raises RTS for a transmission (switched modems) and drops it after.
    void raiseForTransmit(uint64_t nowUs);
    void dropAfterTransmit();

  private:
    void rtsChanged(bool wasRaised, uint64_t nowUs);

    line::LinePort &port_;
    bool switched_;
    uint32_t waitCtsUs_;
    bool dtr_ = false;
    bool hostRts_ = false;
    bool transmitRts_ = false;
    uint64_t rtsRaisedAtUs_ = 0;
};

}  // namespace kova::sim::bscv2
