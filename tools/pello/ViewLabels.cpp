/*
 * Gives a view's label texts by its menu id, in the order of its values, so that label i belongs
 * to values()[i].
 */
#include "tools/pello/ViewLabels.h"

#include "common/protocol/BscErrorStats.h"
#include "common/protocol/CommsErrorStats.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/OperationalStats.h"
#include "tools/pello/ViewKind.h"

namespace kova::pello {

std::vector<std::string_view> viewLabels(uint16_t menuId) {
    const auto bsc = protocol::kBscErrorLabels;
    switch (menuId) {
        case viewid::kLinkStatus:
            // Two iterators are not texts, so the braces copy the range; the Modem Status case
            // below really lists two labels.
            return {protocol::kLinkStatusLabels.begin(), protocol::kLinkStatusLabels.end()};
        case viewid::kOperationalStats: {
            std::vector<std::string_view> labels;
            for (std::size_t i = 0; i < protocol::kOperationalCounterCount; ++i) {
                labels.push_back(protocol::operationalStatsLabel(i));
            }
            return labels;
        }
        case viewid::kProtocolErrors:
            return {bsc.begin(), bsc.begin() + protocol::kBscProtocolCounterCount};
        case viewid::kMultipointProtocolErrors:
            // Takes the labels from the split to the end, so the table must hold exactly as many
            // there as multipointProtocolErrorValues() returns.
            return {bsc.begin() + protocol::kBscProtocolCounterCount, bsc.end()};
        case viewid::kCommErrors:
            return {protocol::kCommsErrorLabels.begin(), protocol::kCommsErrorLabels.end()};
        case viewid::kModemStatus:
            return {protocol::kDcdLabel, protocol::kCtsLabel};
        // The Station List and the Polling Meter end here with no labels, as does an id that opens
        // no view.
        default:
            return {};
    }
}

}  // namespace kova::pello
