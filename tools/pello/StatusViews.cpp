/*
 * Runs the two views that decode a few status bytes, and the Polling Meter, which sends nothing.
 * The command views fill the shared block, send it and read the reply from the same block; a
 * nonzero return code leaves their values as they were. Link Status then shows each good reply,
 * while Modem Status first compares its byte with the last one shown.
 */
#include "tools/pello/StatusViews.h"

#include <cstdio>

#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"

namespace kova::pello {

namespace command = protocol::command;

LinkStatusView::LinkStatusView(const ViewKind &kind) : View(kind) {
    // The counters start at "0", the states at "?".
    values_ = {"?", "0", "0", "?", "?", "?"};
}

void LinkStatusView::tick(CommandPort &port) {
    protocol::CommandBlock &block = port.block();
    block.setCommand(command::kLinkStatus);
    block.setLength(0);
    port.sendCommand();
    if (block.returnCode() != 0) {
        return;
    }
    const protocol::LinkStatus s = protocol::decodeLinkStatus(block.data());
    // The order decides the control: internalState is value 0 and goes to control 200, pollMode is
    // value 5 and goes to 205.
    show({std::to_string(s.internalState), std::to_string(s.framesQueuedForReception),
          std::to_string(s.framesQueuedForTransmission), std::to_string(s.transmitBufferFree),
          std::to_string(s.receiverHalted), std::to_string(s.pollMode)});
}

ModemStatusView::ModemStatusView(const ViewKind &kind, uint8_t &lastShown)
    : View(kind), lastShown_(lastShown) {
    values_ = {"?", "?"};
}

void ModemStatusView::init() {
    // Without this, a status equal to the one an earlier view left would be skipped and the new
    // view would keep its "?" texts.
    lastShown_ = 0xFF;
}

void ModemStatusView::tick(CommandPort &port) {
    protocol::CommandBlock &block = port.block();
    block.setCommand(command::kReadModemStatus);
    block.setLength(0);
    port.sendCommand();
    const uint8_t status = block.data()[0];
    if (block.returnCode() != 0 || status == lastShown_) {
        return;
    }
    // Stored only after the return code check, so a failed reply cannot become the last one shown.
    lastShown_ = status;
    const protocol::ModemStatus signals = protocol::decodeModemStatus(status);
    show({std::string(protocol::monitorSignalText(signals.dcd)),
          std::string(protocol::monitorSignalText(signals.cts))});
}

PollingMeterView::PollingMeterView(const ViewKind &kind) : View(kind) {
    values_ = {"", ""};
}

void PollingMeterView::tick(CommandPort &) {
    if (!minimized()) {
        // This does not go through show(), so revision() stays the same and the change is seen
        // only through indicator().
        indicator_ = !indicator_;
    }
}

void PollingMeterView::showNotify(uint16_t notify, uint8_t notifyExtended) {
    // "0x", four digits and the terminator take 7 of the 8 bytes.
    char value[8];
    char extended[8];
    std::snprintf(value, sizeof value, "0x%04X", notify);
    std::snprintf(extended, sizeof extended, "0x%02X", notifyExtended);
    show({value, extended});
}

}  // namespace kova::pello
