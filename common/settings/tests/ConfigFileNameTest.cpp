/*
 * Checks how the configuration file name of a new card entry is built from the default directory
 * and the card number. One table of directories drives two suites: the first calls the pure
 * composition, the second puts the same directory into kova.ini and follows it through
 * newConfigFileName, the warning box and the entry written back. Separate tests cover a missing
 * setting and long paths. The scripted answer has to be queued before the call that shows a box.
 */
#include "common/settings/ConfigFileName.h"

#include <gtest/gtest.h>

#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Profile.h"
#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

struct DirectoryCase {
    const char *label;
    const char *defaultDirectory;
    unsigned card;
    const char *fileName;
    bool reliable;
};

void PrintTo(const DirectoryCase &c, std::ostream *out) {
    *out << c.label;
}

// Trailing blanks go first, then a trailing separator: "/opt/bsc/  " becomes "/opt/bsc/", then
// "/opt/bsc", and gives "/opt/bsc/bsc_cfg.5". If no more than one character is left after the
// blanks are gone, as with "x   " or "/", the directory is dropped for "./" and the name is marked
// unreliable. Reliable does not mean absolute: "cfg" gives "cfg/bsc_cfg.1" and still counts as
// reliable.
const DirectoryCase kDirectoryCases[] = {
    {"TrailingBlanks", "/opt/bsc   ", 2, "/opt/bsc/bsc_cfg.2", true},
    {"TrailingSeparator", "/opt/bsc/", 2, "/opt/bsc/bsc_cfg.2", true},
    {"SeparatorThenBlanks", "/opt/bsc/  ", 5, "/opt/bsc/bsc_cfg.5", true},
    {"ShortDirectory", "/a/", 0, "/a/bsc_cfg.0", true},
    {"PlainDirectory", "/var/kova", 15, "/var/kova/bsc_cfg.15", true},
    {"RelativeDirectory", "cfg", 1, "cfg/bsc_cfg.1", true},
    {"OneCharacter", "x", 3, "./bsc_cfg.3", false},
    {"LoneSeparator", "/", 3, "./bsc_cfg.3", false},
    {"OneCharacterThenBlanks", "x   ", 3, "./bsc_cfg.3", false},
    {"BlanksOnly", "    ", 4, "./bsc_cfg.4", false},
    {"Empty", "", 2, "./bsc_cfg.2", false},
};

class ComposeFileNameTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(ComposeFileNameTest, Composition) {
    const DirectoryCase &c = GetParam();
    const ComposedFileName name = composeConfigFileName(c.defaultDirectory, c.card);
    EXPECT_EQ(name.path, c.fileName);
    EXPECT_EQ(name.reliable, c.reliable);
}

// The same rows through kova.ini, the warning box and the written entry. The value is
// written quoted so that its blanks reach the composition as the user typed them.
class NewConfigFileNameTest : public testing::TestWithParam<DirectoryCase> {
  protected:
    testsupport::TempRoot root_;
    ui::ScriptedUi ui_;
};

TEST_P(NewConfigFileNameTest, ThroughKovaIni) {
    const DirectoryCase &c = GetParam();
    testsupport::writeFile(
        platform::profile::pathOf("kova.ini"),
        std::string("[TREVAN]\ndefault_directory=\"") + c.defaultDirectory + "\"\n");
    // Only unreliable rows show a box, so only they get an answer queued.
    if (!c.reliable) {
        ui_.answer(ui::Answer::Ok);
    }
    auto name = newConfigFileName(c.card, ui_);
    ASSERT_TRUE(name.ok()) << name.error().message;
    EXPECT_EQ(*name, c.fileName);
    // The name is not just returned; it must also have been stored as this card's entry in
    // kova.ini, even when the user was warned about it.
    EXPECT_EQ(kovaini::readConfigFileName(c.card), c.fileName);
    if (c.reliable) {
        EXPECT_TRUE(ui_.boxes().empty());
    } else {
        ASSERT_EQ(ui_.boxes().size(), 1u);
        EXPECT_EQ(ui_.boxes()[0].caption, "Pathname Not Reliable");
        EXPECT_EQ(ui_.boxes()[0].text,
                  "Warning: The configuration file pathname is not fully qualified due to the "
                  "default directory setting being non-defined (see File | Directories...). "
                  "Check this pathname before running the loader.");
        EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Stop);
    }
    EXPECT_TRUE(ui_.problems().empty());
}

INSTANTIATE_TEST_SUITE_P(DefaultDirectory, ComposeFileNameTest, testing::ValuesIn(kDirectoryCases),
                         [](const testing::TestParamInfo<DirectoryCase> &info) {
                             return info.param.label;
                         });
INSTANTIATE_TEST_SUITE_P(DefaultDirectory, NewConfigFileNameTest,
                         testing::ValuesIn(kDirectoryCases),
                         [](const testing::TestParamInfo<DirectoryCase> &info) {
                             return info.param.label;
                         });

// Without any default_directory entry the result is the same as for the empty one in the table: a
// warning and a name in the working directory.
TEST(NewConfigFileNameLimitTest, MissingSettingWarnsAndUsesTheWorkingDirectory) {
    testsupport::TempRoot root;
    ui::ScriptedUi ui;
    ui.answer(ui::Answer::Ok);
    auto name = newConfigFileName(6, ui);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name, "./bsc_cfg.6");
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Pathname Not Reliable"});
}

TEST(NewConfigFileNameLimitTest, LongDirectoryIsKeptWhole) {
    testsupport::TempRoot root;
    ui::ScriptedUi ui;
    // This makes 202 characters, and 212 with "/bsc_cfg.1" appended. Both the returned name and
    // the stored entry must keep them all.
    const std::string directory = "/" + std::string(100, 'd') + "/" + std::string(100, 'e');
    kovaini::writeString("TREVAN", "default_directory", directory);
    auto name = newConfigFileName(1, ui);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name, directory + "/bsc_cfg.1");
    EXPECT_EQ(kovaini::readConfigFileName(1), directory + "/bsc_cfg.1");
    EXPECT_TRUE(ui.boxes().empty());
}

TEST(NewConfigFileNameLimitTest, OverlongNameIsRefusedAndNotWritten) {
    testsupport::TempRoot root;
    ui::ScriptedUi ui;
    std::string directory;
    // Each pass adds 201 characters, so the loop stops after 21 passes at 4221, well over the
    // limit of 4095. The components stay at 200 characters each, so it is the total length that is
    // too long.
    while (directory.size() < 4100) {
        directory += "/" + std::string(200, 'd');
    }
    kovaini::writeString("TREVAN", "default_directory", directory);
    // An earlier entry is stored first so that the test can tell a refused name from a written
    // one: the old value must survive.
    kovaini::writeConfigFileName(1, "/old/bsc_cfg.1");
    ui.answer(ui::Answer::Ok);
    auto name = newConfigFileName(1, ui);
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().code, platform::winerror::kFilenameTooLong);
    EXPECT_EQ(kovaini::readConfigFileName(1), "/old/bsc_cfg.1");
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "Pathname Not Reliable");
    // The caption is the same as for an unreliable directory, so the limit quoted in the text is
    // what identifies this case.
    EXPECT_NE(ui.boxes()[0].text.find("at most 4095"), std::string::npos) << ui.boxes()[0].text;
}

}  // namespace
}  // namespace kova::settings
