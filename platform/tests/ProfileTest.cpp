/*
 * Exercises the INI file functions against real files below a temporary root. A test typically
 * puts a known text into etc/kova/kova.ini, calls a function with the bare name "kova.ini", and
 * compares the returned value or the whole file, byte for byte. The whole text is compared after
 * writes because comments, blank lines, line endings and foreign sections must survive them. The
 * fixture, and with it the root, is made anew for each test, so no file carries over.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include "tests/support/TempRoot.h"

namespace kova::platform::profile {
namespace {

using testsupport::readFile;
using testsupport::TempRoot;
using testsupport::writeFile;

class ProfileTest : public ::testing::Test {
protected:
    void write(const std::string &content) { writeFile(root / "etc/kova/kova.ini", content); }
    std::string content() { return readFile(root / "etc/kova/kova.ini"); }
    TempRoot root;
};

// Only a bare name is moved to the profile folder. A path with any folder in it, absolute or
// relative, is used as it stands.
TEST_F(ProfileTest, FileNamesWithoutFolderLiveInTheProfileFolder) {
    EXPECT_EQ(pathOf("kova.ini"), root.path() / "etc/kova/kova.ini");
    EXPECT_EQ(pathOf("/tmp/x.ini"), std::filesystem::path("/tmp/x.ini"));
    EXPECT_EQ(pathOf("sub/x.ini"), std::filesystem::path("sub/x.ini"));
}

TEST_F(ProfileTest, IntegerReadFollowsTheProfileRules) {
    struct Case {
        const char *value;
        uint32_t expected;
    };
    // Parsing stops at the first character that does not fit, so "12abc" gives 12 and "0xzz" gives
    // 0. Negative numbers wrap to 32 bits: "-0x10" becomes 0x100000000 - 0x10 = 0xFFFFFFF0.
    const Case cases[] = {
        {"10", 10},          {"  42  ", 42},          {"+7", 7},
        {"-1", 0xFFFFFFFFu}, {"12abc", 12},           {"abc", 0},
        {"", 0},             {"0x360", 0x360},        {"0XD000", 0xD000},
        {"0xzz", 0},         {"\"5\"", 5},            {"007", 7},
        {"-0x10", 0xFFFFFFF0u}, {"4294967295", 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        write(std::string("[VEXA]\nvalue=") + c.value + "\n");
        // The default 99 is in no row's result: a key that exists with empty or non-numeric text
        // reads as 0, not as the default.
        EXPECT_EQ(getInt("VEXA", "value", 99, "kova.ini"), c.expected) << "value '" << c.value << "'";
    }
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(getInt("VEXA", "KOVA_timeout_in_seconds", 10, "kova.ini"), 10u);
    EXPECT_EQ(getString("kova0", "bscv2_config_file", "none", "kova.ini"), "none");
    write("[VEXA]\nother=1\n");
    EXPECT_EQ(getInt("VEXA", "KOVA_timeout_in_seconds", 10, "kova.ini"), 10u);
    // A negative default wraps like a negative value: -2 comes back as 0xFFFFFFFE.
    EXPECT_EQ(getInt("GALVOR", "x", -2, "kova.ini"), 0xFFFFFFFEu);
}

TEST_F(ProfileTest, SectionsAndKeysIgnoreCaseAndBlanks) {
    // Blanks are dropped inside the section brackets and around key and value, and the single
    // quotes around the path are not part of the value.
    write("; comment\n[ Vexa ]\n  KOVA_Timeout_In_Seconds =  3 \n[kova0]\nbscv2_config_file = "
          "'/opt/bsc/bsc_cfg.0'\n");
    EXPECT_EQ(getInt("VEXA", "kova_timeout_in_seconds", 10, "kova.ini"), 3u);
    EXPECT_EQ(getString("KOVA0", "BSCV2_CONFIG_FILE", "", "kova.ini"), "/opt/bsc/bsc_cfg.0");
}

TEST_F(ProfileTest, FirstOccurrenceCounts) {
    // The first k wins over a later one in the same section and over one in a repeated section.
    write("[a]\nk=1\nk=2\n[a]\nk=3\n");
    EXPECT_EQ(getInt("a", "k", 0, "kova.ini"), 1u);
}

TEST_F(ProfileTest, StringReadKeepsAtMostBufferSizeMinusOne) {
    write("[TREVAN]\ndefault_directory=/opt/configurations\n");
    // The size counts a terminating zero as a C buffer would: 9 leaves room for the 8 characters
    // "/opt/con". Sizes 1 and 0 both leave room for none.
    EXPECT_EQ(getString("TREVAN", "default_directory", "", 9, "kova.ini"), "/opt/con");
    EXPECT_EQ(getString("TREVAN", "default_directory", "", 1, "kova.ini"), "");
    EXPECT_EQ(getString("TREVAN", "default_directory", "", 0, "kova.ini"), "");
    EXPECT_EQ(getString("TREVAN", "default_directory", "", 100, "kova.ini"), "/opt/configurations");
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKey) {
    ASSERT_TRUE(writeString("kova2", "bscv2_config_file", "/a/bsc_cfg.2", "kova.ini"));
    EXPECT_EQ(content(), "[kova2]\nbscv2_config_file=/a/bsc_cfg.2\n");
    ASSERT_TRUE(writeString("VEXA", "KOVA_timeout_in_seconds", "5", "kova.ini"));
    // A blank line sets a new section off from the text before it; a newly made file gets none at
    // its start.
    EXPECT_EQ(content(), "[kova2]\nbscv2_config_file=/a/bsc_cfg.2\n\n[VEXA]\nKOVA_timeout_in_seconds=5\n");
}

TEST_F(ProfileTest, WriteChangesOnlyItsLineAndKeepsTheRest) {
    write("; operator notes\n[GALVOR]\nCODE_310 = old\n\n; keep me\n[kova0]\nx=1\n\n");
    // The section and key are found regardless of case, and the key keeps the spelling it has in
    // the file. Only the blanks around its equals sign go.
    ASSERT_TRUE(writeString("galvor", "code_310", "/new/bsc.310", "kova.ini"));
    // A new key goes after the last key of its section, before the blank line that ends it, not
    // behind that gap.
    ASSERT_TRUE(writeString("galvor", "test_code_310", "/new/test", "kova.ini"));
    EXPECT_EQ(content(),
              "; operator notes\n[GALVOR]\nCODE_310=/new/bsc.310\ntest_code_310=/new/test\n\n"
              "; keep me\n[kova0]\nx=1\n\n");
}

TEST_F(ProfileTest, CrLfFilesStayCrLf) {
    write("[a]\r\nk=1\r\n");
    // The added line takes over the CR LF ending of the file, so the endings are not mixed.
    ASSERT_TRUE(writeString("a", "j", "2", "kova.ini"));
    EXPECT_EQ(content(), "[a]\r\nk=1\r\nj=2\r\n");
    EXPECT_EQ(getInt("a", "k", 0, "kova.ini"), 1u);
}

TEST_F(ProfileTest, DeletingKeysAndSections) {
    write("[a]\nk=1\nj=2\n[b]\nz=3\n");
    // A value of nullopt removes the key's line, which is different from writing an empty value.
    ASSERT_TRUE(writeString("a", "k", std::nullopt, "kova.ini"));
    EXPECT_EQ(content(), "[a]\nj=2\n[b]\nz=3\n");
    ASSERT_TRUE(deleteSection("A", "kova.ini"));
    EXPECT_EQ(content(), "[b]\nz=3\n");
}

TEST_F(ProfileTest, WritesThatWouldBreakTheFileAreRefused) {
    write("[a]\nk=1\n");
    // Written as it is, this value would start a new section on the next line. The calls below try
    // a key with an equals sign, a section name with a bracket and a blank key, which could not be
    // read back as given.
    EXPECT_FALSE(writeString("a", "k", "1\n[evil]", "kova.ini"));
    EXPECT_FALSE(writeString("a", "k=x", "1", "kova.ini"));
    EXPECT_FALSE(writeString("a]", "k", "1", "kova.ini"));
    EXPECT_FALSE(writeString("a", "  ", "1", "kova.ini"));
    EXPECT_EQ(content(), "[a]\nk=1\n");
}

TEST_F(ProfileTest, WriteThroughSymbolicLinkReplacesTheTarget) {
    writeFile(root / "real/kova.ini", "[a]\nk=1\n");
    std::filesystem::create_directories(root / "etc/kova");
    std::filesystem::create_symlink(root / "real/kova.ini", root / "etc/kova/kova.ini");
    ASSERT_TRUE(writeString("a", "k", "2", "kova.ini"));
    // Renaming a new file over the link's own path would have turned the link into a plain file
    // and left the real one stale.
    EXPECT_TRUE(std::filesystem::is_symlink(root / "etc/kova/kova.ini"));
    EXPECT_EQ(readFile(root / "real/kova.ini"), "[a]\nk=2\n");
}

TEST_F(ProfileTest, SeveralKeysAreWrittenTogetherOrNotAtAll) {
    write("[a]\nk=1\n");
    // Deleting a key that does not exist, like "gone" here, is no error and does not stop the
    // other entries.
    const Entry entries[] = {{"a", "k", "2"}, {"b", "j", "3"}, {"a", "gone", std::nullopt}};
    ASSERT_TRUE(writeStrings(entries, "kova.ini").ok());
    EXPECT_EQ(content(), "[a]\nk=2\n\n[b]\nj=3\n");

    // The first entry is valid by itself, but must not reach the file because the second is
    // refused.
    const Entry refused[] = {{"a", "k", "4"}, {"b", "j", "5\n[evil]"}};
    EXPECT_FALSE(writeStrings(refused, "kova.ini").ok());
    EXPECT_EQ(content(), "[a]\nk=2\n\n[b]\nj=3\n");
}

TEST_F(ProfileTest, FindTellsAnEmptyValueFromAMissingKey) {
    write("[a]\nk=\n");
    EXPECT_EQ(findString("a", "k", "kova.ini"), std::optional<std::string>(""));
    EXPECT_EQ(findString("a", "j", "kova.ini"), std::nullopt);
    // A missing file is reported like a missing key, with nullopt and not with an error.
    EXPECT_EQ(findString("a", "k", "none.ini"), std::nullopt);
}

TEST_F(ProfileTest, AWriteThatCannotTakeTheLockSaysWhyAndChangesNothing) {
    write("[a]\nk=1\n");
    // A folder where the writers' lock file belongs stops every writer, root included.
    std::filesystem::create_directories(root / "etc/kova/.kova.ini.lock");
    Status written = writeString("a", "k", "2", "kova.ini");
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().message.find("kova.ini cannot be written"), std::string::npos)
        << written.error().message;
    EXPECT_EQ(content(), "[a]\nk=1\n");
}

TEST_F(ProfileTest, WriteFailsWhenTheFolderCannotBeMade) {
    // A plain file in the place of the parent folder stops even root, which file modes would not.
    writeFile(root / "blocker", "a file where a folder should be");
    EXPECT_FALSE(writeString("a", "k", "1", (root / "blocker/x.ini").string()));
}

}  // namespace
}  // namespace kova::platform::profile
