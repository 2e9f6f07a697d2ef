#pragma once

#include <cstdint>
#include <string>

#include "tools/pello/View.h"

// The views that show single bytes rather than a whole record, and the Polling Meter.
namespace kova::pello {

// Link Status: LINK_STATUS with only `command` and `length` set (the block keeps the rest);
// on return code 0 the six bytes of LinkStatus as unsigned decimals, at every reply.
class LinkStatusView : public View {
  public:
    explicit LinkStatusView(const ViewKind &kind);
    void tick(CommandPort &port) override;
};

// Modem Status: READ_MODEM_STATUS; on return code 0 and a status byte that differs from the
// last one shown, "High" or "Low" for DCD (value 0) and CTS (value 1). The last-shown byte
// belongs to the monitor and outlives the view; initialisation sets it to 0xFF.
class ModemStatusView : public View {
  public:
    ModemStatusView(const ViewKind &kind, uint8_t &lastShown);
    void init() override;
    void tick(CommandPort &port) override;

  private:
    uint8_t &lastShown_;
};

// Polling Meter: no command of its own. At each tick, unless minimised, the tick indicator
// flips, so that it blinks at the poll rate. Its NOTIFY fields (values 0 and 1: control 100
// "0x%04X" and control 110 "0x%02X") start empty and are written only by the monitor's
// command routine, from a reply whose notify is nonzero.
class PollingMeterView : public View {
  public:
    explicit PollingMeterView(const ViewKind &kind);
    void tick(CommandPort &port) override;
    void showNotify(uint16_t notify, uint8_t notifyExtended);
    bool indicator() const { return indicator_; }

  private:
    bool indicator_ = false;
};

}  // namespace kova::pello
