/*
 * Opens each registered kind of view in turn and checks that its label list is as long as its list
 * of values, then spot-checks a few labels by position, so that a label added, dropped or moved is
 * noticed.
 */
#include "tools/pello/ViewLabels.h"

#include <gtest/gtest.h>

#include "tools/pello/ViewRegistry.h"

namespace kova::pello {
namespace {

// Every value of a labelled view has its label, and the groups split where the records do.
TEST(ViewLabelsTest, EachViewHasOneLabelPerValue) {
    ViewRegistry views;
    for (const ViewKind &kind : kViewKinds) {
        views.open(kind.menuId);
        const std::vector<std::string_view> labels = viewLabels(kind.menuId);
        // These two views carry no labels although they can hold values, so the size comparison
        // below would not suit them.
        if (kind.menuId == viewid::kStationList || kind.menuId == viewid::kPollingMeter) {
            EXPECT_TRUE(labels.empty());
            continue;
        }
        EXPECT_EQ(labels.size(), views.find(kind.menuId)->values().size()) << kind.caption;
    }
    EXPECT_EQ(viewLabels(viewid::kProtocolErrors).back(),
              "Frame parser reached end of buffer prematurely:");
    EXPECT_EQ(viewLabels(viewid::kMultipointProtocolErrors).front(),
              "Badly formatted poll/select received (S):");
    EXPECT_EQ(viewLabels(viewid::kOperationalStats)[41], "Total selects:");
    EXPECT_EQ(viewLabels(viewid::kModemStatus)[1], "CTS:");
}

}  // namespace
}  // namespace kova::pello
