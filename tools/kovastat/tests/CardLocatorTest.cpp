/*
 * Checks the model, location and time-out that SettingsCardLocator reports against values stored
 * through the settings functions. Each test sets up its temporary root before it touches the
 * settings.
 */
#include <gtest/gtest.h>

#include "common/settings/IsaHardware.h"
#include "common/settings/KovaIni.h"
#include "common/settings/T440Location.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/kovastat/CardLocator.h"

namespace kova::stat {
namespace {

TEST(SettingsCardLocator, ModelAndLocationComeFromTheCardsRegistryValues) {
    testsupport::TempRoot root;
    platform::Registry registry;
    settings::CardParameters t440(registry, 3);
    ASSERT_TRUE(settings::SetT440Location(t440, {2, 11, 1}).ok());
    settings::CardParameters isa(registry, 5);
    ASSERT_TRUE(settings::SaveIsaSelection(isa, {3, 1, 5}).ok());  // 0x280, 0xC000, 0xA000

    SettingsCardLocator locator;
    const CardPlace cpuB = locator.locate(3);
    // The third value stored above, 1, comes out as CPU B.
    EXPECT_EQ(cpuB.model, "T440");
    EXPECT_EQ(cpuB.location, "bus 2, slot 11, CPU B");
    const CardPlace window = locator.locate(5);
    EXPECT_EQ(window.model, "ISA");
    EXPECT_EQ(window.location, "io 0x280, window 0xC000:0xA000");
    // Nothing was stored for card 7: the locator answers with words instead of failing.
    const CardPlace none = locator.locate(7);
    EXPECT_EQ(none.model, "unknown");
    EXPECT_EQ(none.location, "not in the registry");
}

TEST(SettingsCardLocator, TheTimeOutIsKovaInisOrTenSeconds) {
    testsupport::TempRoot root;
    SettingsCardLocator locator;
    EXPECT_EQ(locator.timeoutSeconds(), 10u);
    ASSERT_TRUE(settings::kovaini::writeTimeoutSeconds(3).ok());
    // The same locator gives the new value, so it must not keep the 10 from its first call.
    EXPECT_EQ(locator.timeoutSeconds(), 3u);
}

}  // namespace
}  // namespace kova::stat
