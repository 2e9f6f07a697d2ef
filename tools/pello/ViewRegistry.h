#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "tools/pello/StationListView.h"
#include "tools/pello/StatusViews.h"
#include "tools/pello/View.h"

// The open views. A view's menu item is checked exactly while the view is here; the check mark
// is the monitor's only record of which views are open. Opening an open view brings it forward
// (restored when minimised) and never makes a second copy. The last-shown copies of the record
// views and the Modem Status byte live here too and survive their views.
namespace kova::pello {

class ViewRegistry {
  public:
    enum class Opened : uint8_t {
        Created,         // a new view, initialised; its menu item is checked now
        BroughtForward,  // it was open: restored from its icon and brought to the top
        NotAView,        // the id opens no view
    };

    Opened open(uint16_t menuId);
    // Destroys the view (its Close button or system-menu Close); its item is unchecked.
    void close(uint16_t menuId);
    void closeAll();

    bool checked(uint16_t menuId) const { return views_.contains(menuId); }
    View *find(uint16_t menuId) const;
    PollingMeterView *pollingMeter() const;
    // The open views in the order they were opened, the order in which a tick reaches them.
    const std::vector<View *> &inOrder() const { return order_; }

    // "&Minimize All": every view minimised; the main window itself is not a view.
    void minimizeAll();
    // Every view's command, one after another.
    void poll(CommandPort &port);

  private:
    std::unique_ptr<View> make(const ViewKind &kind);

    std::map<uint16_t, std::unique_ptr<View>> views_;
    std::vector<View *> order_;
    std::map<uint16_t, protocol::CommandBlock> lastShown_;
    uint8_t lastModemStatus_ = 0xFF;
};

}  // namespace kova::pello
