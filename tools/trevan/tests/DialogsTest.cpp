// The fields of the Directories, Configuration File Pathname and Driver Interface Options
// dialogs and what their OK stores.
#include <gtest/gtest.h>

#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/Dialogs.h"

namespace kova::trevan {
namespace {

namespace kini = settings::kovaini;

// Each test gets a fresh fixture, so nothing stored through root_ or queued in ui_ carries over
// from one test to the next.
class DialogsTest : public testing::Test {
  protected:
    testsupport::TempRoot root_;
    ui::ScriptedUi ui_;
};

TEST_F(DialogsTest, DirectoriesOfEachEditionReadAndWriteTheirOwnKeys) {
    ASSERT_TRUE(kini::writeString(kini::kSectionGalvor, kini::kKeyCode440, "/k/bsc.440"));
    // The value just written sits under the 440 key, so the ISA edition reads an empty code path
    // while the T440 edition finds it.
    EXPECT_EQ(readDirectories(isaEdition()).code, "");
    EXPECT_EQ(readDirectories(t440Edition()).code, "/k/bsc.440");

    // The three fields are the default directory, the test code and the code. The third goes to
    // the 310 key here and to the 440 key for the T440 edition below.
    ASSERT_TRUE(writeDirectories(isaEdition(), {"/cfg", "/k/test.310", "/k/bsc.310"}, ui_));
    EXPECT_EQ(kini::readString(kini::kSectionTrevan, kini::kKeyDefaultDirectory), "/cfg");
    EXPECT_EQ(kini::readString(kini::kSectionGalvor, kini::kKeyTestCode310), "/k/test.310");
    EXPECT_EQ(kini::readString(kini::kSectionGalvor, kini::kKeyCode310), "/k/bsc.310");
    EXPECT_EQ(kini::readString(kini::kSectionGalvor, kini::kKeyCode440), "/k/bsc.440");

    // The T440 edition has no test code field: that key is left alone; an empty field is
    // written as an empty value.
    ASSERT_TRUE(writeDirectories(t440Edition(), {"", "ignored", "/k/bscmp.440"}, ui_));
    // findString returns an optional, so this tells a key stored with an empty value from a key
    // that is absent.
    EXPECT_EQ(kini::findString(kini::kSectionTrevan, kini::kKeyDefaultDirectory),
              std::optional<std::string>(""));
    EXPECT_EQ(kini::readString(kini::kSectionGalvor, kini::kKeyTestCode310), "/k/test.310");
    EXPECT_EQ(kini::readString(kini::kSectionGalvor, kini::kKeyCode440), "/k/bscmp.440");
    EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(DialogsTest, ConfigurationPathOfTheCurrentCard) {
    EXPECT_EQ(configPathLabel(7), "Card 7 pathname:");
    EXPECT_EQ(readConfigPath(7), "");
    ASSERT_TRUE(writeConfigPath(7, "/cfg/seven", ui_));
    EXPECT_EQ(readConfigPath(7), "/cfg/seven");
    // The path belongs to one card number: writing card 7 leaves card 6 without one.
    EXPECT_EQ(kini::readConfigFileName(6), "");
}

TEST_F(DialogsTest, DriverTimeoutFieldWritesItsUnsignedValue) {
    EXPECT_EQ(readTimeoutField(), "10");
    struct Case {
        const char *field;
        const char *stored;
    };
    // Text that is empty, not a number or negative is stored as 0, and the write still succeeds.
    // Each pass overwrites the value of the pass before.
    for (const Case &c : {Case{"25", "25"}, Case{"", "0"}, Case{"ten", "0"}, Case{"-4", "0"}}) {
        ASSERT_TRUE(writeTimeoutField(c.field, ui_));
        EXPECT_EQ(kini::readString(kini::kSectionVexa, kini::kKeyTimeout), c.stored) << c.field;
    }
}

TEST(HelpPagesTest, EveryTopicTheProgramShowsHasAPage) {
    // A page is named by its topic number plus .html. A new topic has to be added to this list to
    // be covered.
    for (unsigned topic : {kHelpContents, kHelpConfigPath, kHelpDirectories, kHelpCheckMessages,
                           kHelpDriverOptions, kHelpFileDialog}) {
        const std::filesystem::path page =
            std::filesystem::path(TREVAN_HELP_DIR) / (std::to_string(topic) + ".html");
        EXPECT_FALSE(testsupport::readFile(page).empty()) << page;
    }
}

TEST_F(DialogsTest, WriteThatFailsIsShownUnderTheDialogsCaption) {
    // kova.ini cannot be replaced while its folder is a file.
    std::filesystem::remove_all(root_ / "etc/kova");
    std::filesystem::create_directories(root_ / "etc");
    testsupport::writeFile(root_ / "etc/kova", "not a folder");
    // The answer is queued before the write because the box is shown, and answered, inside the
    // call.
    ui_.answer(ui::Answer::Ok);
    EXPECT_FALSE(writeConfigPath(0, "/cfg/zero", ui_));
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"Configuration File Pathname"});
    EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Stop);
}

}  // namespace
}  // namespace kova::trevan
