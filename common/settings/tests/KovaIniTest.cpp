/*
 * Checks that the kova.ini helpers keep one configuration file name per card section, return long
 * paths whole and fall back to ten seconds when no timeout is stored.
 */
#include "common/settings/KovaIni.h"

#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

TEST(KovaIniTest, CardSectionsAndConfigFileNames) {
    testsupport::TempRoot root;
    EXPECT_EQ(kovaini::cardSection(0), "kova0");
    EXPECT_EQ(kovaini::cardSection(15), "kova15");
    EXPECT_EQ(kovaini::readConfigFileName(3), "");
    kovaini::writeConfigFileName(3, "/opt/bsc/bsc_cfg.3");
    EXPECT_EQ(kovaini::readConfigFileName(3), "/opt/bsc/bsc_cfg.3");
    // Reads with literal names below the helpers, which pins the entry name used in the file. The
    // section is given in upper case, although cardSection returns lower case.
    EXPECT_EQ(platform::profile::getString("KOVA3", "BSCV2_CONFIG_FILE", "", "kova.ini"),
              "/opt/bsc/bsc_cfg.3");
    EXPECT_EQ(kovaini::readConfigFileName(4), "");
}

TEST(KovaIniTest, LongPathsAreReadWhole) {
    testsupport::TempRoot root;
    // 311 characters in all, so a reader with a shorter fixed buffer would return a cut path.
    const std::string longPath = "/" + std::string(300, 'q') + "/bsc_cfg.0";
    kovaini::writeConfigFileName(0, longPath);
    EXPECT_EQ(kovaini::readConfigFileName(0), longPath);
}

TEST(KovaIniTest, TimeoutDefaultsToTenAndIsWrittenAsDecimal) {
    testsupport::TempRoot root;
    EXPECT_EQ(kovaini::readTimeoutSeconds(), 10u);
    kovaini::writeTimeoutSeconds(25);
    EXPECT_EQ(kovaini::readTimeoutSeconds(), 25u);
    EXPECT_EQ(platform::profile::getString("VEXA", "KOVA_timeout_in_seconds", "", "kova.ini"),
              "25");
}

}  // namespace
}  // namespace kova::settings
