/*
 * Checks what happens to the KOVA service key when the program starts. A missing key is created
 * with three values and the user is told to restart; an existing key is left alone without a
 * message; a key that cannot be created ends in a fatal error box. Each test compares the returned
 * state with the boxes the scripted UI recorded, and an answer is queued beforehand wherever a box
 * is expected.
 */
#include "common/settings/ServiceRegistration.h"

#include <gtest/gtest.h>

#include "common/settings/CardParameters.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

using platform::RegData;

class ServiceRegistrationTest : public testing::Test {
  protected:
    testsupport::TempRoot root_;
    platform::Registry registry_;
    ui::ScriptedUi ui_;
};

TEST_F(ServiceRegistrationTest, FirstStartRegistersAndTellsSecondStartShowsNothing) {
    ui_.answer(ui::Answer::Ok);
    // Registration reports itself through both the return value and one information box, and the
    // checks below cover the box and then the values in the order the registry lists them.
    EXPECT_EQ(registerServiceAtStartup(registry_, ui_), ServiceRegistration::Registered);
    ASSERT_EQ(ui_.boxes().size(), 1u);
    const ui::MessageBox &box = ui_.boxes()[0];
    EXPECT_EQ(box.caption, "KOVA Service Registered");
    EXPECT_EQ(box.text,
              "The registry has been updated to include the KOVA device driver.  Restart the "
              "system after configuring your card(s) for these changes to take effect.");
    EXPECT_EQ(box.icon, ui::Icon::Information);
    EXPECT_EQ(box.buttons, ui::Buttons::Ok);

    auto values = registry_.values(kServiceKey);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), 3u);
    EXPECT_EQ((*values)[0].name, "ErrorControl");
    EXPECT_EQ((*values)[0].data, RegData(uint32_t{1}));
    EXPECT_EQ((*values)[1].name, "Start");
    EXPECT_EQ((*values)[1].data, RegData(uint32_t{2}));
    EXPECT_EQ((*values)[2].name, "Type");
    EXPECT_EQ((*values)[2].data, RegData(uint32_t{1}));

    // The second start, like any later one, finds the key and shows nothing.
    platform::Registry again;
    // A newly built Registry sees the key written through the first one, so the registration is
    // stored outside the object. The box count stays at 1 from the first start.
    EXPECT_EQ(registerServiceAtStartup(again, ui_), ServiceRegistration::AlreadyRegistered);
    EXPECT_EQ(ui_.boxes().size(), 1u);
    EXPECT_TRUE(ui_.problems().empty());
}

TEST_F(ServiceRegistrationTest, ExistingKeyIsLeftAsItIs) {
    // The key is prepared with a single value that differs from the 2 a registration writes.
    // Afterwards there must still be just this value with its 3: the presence of the key alone
    // decides, and missing values are not filled in.
    ASSERT_TRUE(registry_.writeValue(kServiceKey, "Start", RegData(uint32_t{3})).ok());
    EXPECT_EQ(registerServiceAtStartup(registry_, ui_), ServiceRegistration::AlreadyRegistered);
    EXPECT_TRUE(ui_.boxes().empty());
    auto values = registry_.values(kServiceKey);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].data, RegData(uint32_t{3}));
}

TEST_F(ServiceRegistrationTest, HiveThatCannotBeWrittenGivesTheFatalErrorBox) {
    // A hive file that cannot be parsed is never overwritten, so the key cannot be created.
    testsupport::writeFile(registry_.hiveFile(), "this is not a registry hive\n\x01\x02");
    // The failure is shown to the user as well, so this path needs an answer too.
    ui_.answer(ui::Answer::Ok);
    EXPECT_EQ(registerServiceAtStartup(registry_, ui_), ServiceRegistration::Failed);
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].caption, "Fatal Error (Registry)");
    EXPECT_EQ(ui_.boxes()[0].text,
              "A fatal error occurred while attempting to create the required keys in the "
              "registry for the KOVA service.");
    EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Stop);
    EXPECT_TRUE(ui_.problems().empty());
}

}  // namespace
}  // namespace kova::settings
