/*
 * Builds the view that a menu id stands for and keeps it in two containers that must agree: the
 * map owns the views, and the vector holds plain pointers to them in opening order for ticking and
 * minimising. open() and close() change both together, while lookups read the map alone. The
 * last-shown copies sit apart from the views, so closing a view leaves its copy for the next view
 * of the same id.
 */
#include "tools/pello/ViewRegistry.h"

#include <algorithm>

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/Commands.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/OperationalStats.h"

namespace kova::pello {

namespace command = protocol::command;

std::unique_ptr<View> ViewRegistry::make(const ViewKind &kind) {
    // Indexing makes a default block at the first opening and finds the old one at later openings.
    // Map elements stay in place as others are added, so a reference to this one stays valid.
    protocol::CommandBlock &copy = lastShown_[kind.menuId];
    switch (kind.menuId) {
        case viewid::kLinkStatus:
            return std::make_unique<LinkStatusView>(kind);
        case viewid::kPollingMeter:
            return std::make_unique<PollingMeterView>(kind);
        case viewid::kModemStatus:
            return std::make_unique<ModemStatusView>(kind, lastModemStatus_);
        case viewid::kStationList:
            return std::make_unique<StationListView>(kind, copy);
        case viewid::kOperationalStats:
            return std::make_unique<RecordView>(
                kind, copy, command::kReadOperationalStats, command::kFlushOperationalStats,
                protocol::kOperationalCounterCount, operationalStatsValues);
        case viewid::kProtocolErrors:
            return std::make_unique<RecordView>(
                kind, copy, command::kReadBscErrStats, command::kFlushBscErrStats,
                protocol::kBscProtocolCounterCount, protocolErrorValues);
        case viewid::kMultipointProtocolErrors:
            return std::make_unique<RecordView>(
                kind, copy, command::kReadBscErrStats, command::kFlushBscErrStats,
                protocol::kBscMultipointCounterCount, multipointProtocolErrorValues);
        case viewid::kCommErrors:
            return std::make_unique<RecordView>(kind, copy, command::kReadCommsErrStats,
                                                command::kFlushCommsErrStats,
                                                protocol::kCommsErrorCounterCount, commErrorValues);
        default:
            return nullptr;
    }
}

ViewRegistry::Opened ViewRegistry::open(uint16_t menuId) {
    if (View *view = find(menuId)) {
        view->setMinimized(false);
        return Opened::BroughtForward;
    }
    const ViewKind *kind = viewKind(menuId);
    if (kind == nullptr) {
        return Opened::NotAView;
    }
    // The view joins the tick order only after init(), and its plain pointer is taken before the
    // move leaves this owner empty.
    std::unique_ptr<View> view = make(*kind);
    view->init();
    order_.push_back(view.get());
    views_[menuId] = std::move(view);
    return Opened::Created;
}

void ViewRegistry::close(uint16_t menuId) {
    const auto it = views_.find(menuId);
    if (it == views_.end()) {
        return;
    }
    // The pointer leaves the order first: it is read from the map entry, and erasing that entry
    // destroys the view.
    std::erase(order_, it->second.get());
    views_.erase(it);
}

void ViewRegistry::closeAll() {
    order_.clear();
    views_.clear();
}

View *ViewRegistry::find(uint16_t menuId) const {
    const auto it = views_.find(menuId);
    return it == views_.end() ? nullptr : it->second.get();
}

PollingMeterView *ViewRegistry::pollingMeter() const {
    // The cast holds because make() builds a PollingMeterView for this id; while the meter is
    // closed, find() gives null and the cast keeps it null.
    return static_cast<PollingMeterView *>(find(viewid::kPollingMeter));
}

void ViewRegistry::minimizeAll() {
    for (View *view : order_) {
        view->setMinimized(true);
    }
}

void ViewRegistry::poll(CommandPort &port) {
    // A view's command cannot open or close views, so the list holds still during the tick.
    for (View *view : order_) {
        view->tick(port);
    }
}

}  // namespace kova::pello
