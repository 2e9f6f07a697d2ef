/*
 * Chooses the port model for a card model and hands it the power-on window.
 */
#include "sim/Z80PortModels.h"

namespace kova::sim {

std::unique_ptr<Z80PortModel> makePortModel(CardModel model, uint32_t powerOnWindow) {
    switch (model) {
        case CardModel::T310A:
            return makeT310APorts(powerOnWindow);
        case CardModel::T310E:
            return makeT310EPorts(powerOnWindow);
        case CardModel::T320:
            return makeT320Ports(powerOnWindow);
        // Both leave the switch for the T380 ports below, which also serve a value outside the
        // enumeration.
        case CardModel::T380:
        case CardModel::T440:
            break;
    }
    return makeT380Ports(powerOnWindow);
}

}  // namespace kova::sim
