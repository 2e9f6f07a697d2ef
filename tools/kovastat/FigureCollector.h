#pragma once

#include <vector>

#include "common/cardselect/ToolCards.h"
#include "common/protocol/CommandBlock.h"
#include "tools/kovastat/CardFigures.h"
#include "tools/kovastat/CardLocator.h"

// One reading of the cards through the library, shared by the console program and the
// metrics exporter.
//
// A reading opens the driver (VEXASetup; a second call finds it open) and asks VEXAGetCards
// which cards are configured and which have registered users. Each card read is registered
// for the reading only and deregistered at its end, so its registration count is what it was
// and a loader can prepare it between two readings. The card then gets the read commands the
// monitor sends, in this order: LINK_STATUS, READ_MODEM_STATUS, READ_OPERATIONAL_STATS,
// READ_BSC_ERR_STATS, READ_COMMS_ERR_STATS. Nothing else is sent: no flush, no write, no
// change of link or modem state. The library's mutexes order these exchanges with every
// other program's.
//
// A stuck card (its processor halted, its firmware not answering) holds a mailbox exchange for
// the whole time-out. The first command that comes back with the library's time-out therefore
// ends that card's reading: a stuck card costs one time-out, not five, and the cards after it
// are read as usual.
namespace kova::stat {

class FigureCollector {
  public:
    FigureCollector(cardselect::ToolCards &cards, CardLocator &locator);

    // Reads the given cards (0 to 15), or every configured card when the list is empty. A
    // card asked for that is not configured is still read: the library answers for it.
    Reading read(const std::vector<unsigned> &selection);

  private:
    CardFigures readCard(unsigned card, bool registered);
    // Sends a read command with an empty block; the reply's return code.
    uint8_t send(unsigned card, uint8_t command);

    cardselect::ToolCards &cards_;
    CardLocator &locator_;
    protocol::CommandBlock block_;
};

}  // namespace kova::stat
