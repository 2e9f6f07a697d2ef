/*
 * Tests loading and saving of the 48-byte configuration record against real files in a temporary
 * folder. Most cases write a file, load or save through the functions under test, and compare raw
 * bytes, so a change in layout shows up as well as a change in value. The others cover files of
 * unusual length, symbolic links, failures that must leave things untouched, and overlong paths.
 */
#include "common/settings/BscConfigFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

namespace fs = std::filesystem;
using protocol::BscConfig;
using protocol::kBscConfigSize;

std::string bytesOf(std::size_t count, uint8_t first) {
    std::string data(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Consecutive values make a shifted or misplaced byte visible. The cast keeps the low
        // byte, so long runs wrap round.
        data[i] = static_cast<char>(first + i);
    }
    return data;
}

std::string recordBytes(const BscConfig &record) {
    // The size is passed explicitly because the record may hold zero bytes, which would otherwise
    // end the string early.
    return std::string(reinterpret_cast<const char *>(record.bytes().data()), kBscConfigSize);
}

class BscConfigFileTest : public testing::Test {
  protected:
    std::string path(const std::string &name) const { return (root_ / name).string(); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(root_.path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to let tests compare
        // whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::TempRoot root_;
};

TEST_F(BscConfigFileTest, SavedRecordIsExactly48BytesAndReadsBackIdentical) {
    BscConfig record = BscConfig::defaults();
    // Values set apart from the defaults show that the record itself is carried through, not a
    // fresh default one.
    record.set(protocol::bscparam::kReservedPp, 0xA55A);
    record.set(protocol::bscparam::kMiscBits, 0xF5);
    ASSERT_TRUE(saveBscConfigFile(path("bsc_cfg.0"), record).ok());
    // Comparing the whole content also proves the length, since a 49th byte would make the strings
    // differ.
    EXPECT_EQ(testsupport::readFile(path("bsc_cfg.0")), recordBytes(record));

    BscConfig loaded;
    auto taken = loadBscConfigFile(path("bsc_cfg.0"), loaded);
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    EXPECT_EQ(*taken, kBscConfigSize);
    EXPECT_EQ(loaded, record);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"bsc_cfg.0"});  // no temporary left
}

TEST_F(BscConfigFileTest, FileRoundTripIsByteIdentical) {
    // The bytes run from 0x90 to 0xBF, an arbitrary pattern, so a load or save that corrected or
    // normalised fields would be caught.
    const std::string original = bytesOf(kBscConfigSize, 0x90);
    testsupport::writeFile(path("in.cfg"), original);
    BscConfig record;
    ASSERT_TRUE(loadBscConfigFile(path("in.cfg"), record).ok());
    ASSERT_TRUE(saveBscConfigFile(path("out.cfg"), record).ok());
    EXPECT_EQ(testsupport::readFile(path("out.cfg")), original);
}

TEST_F(BscConfigFileTest, MiscBitsF5ShowsPassiveOnlyAndIsWrittenBackAs01) {
    BscConfig fromFile = BscConfig::defaults();
    // 0xF5 has bits set beyond those the two boxes stand for, so the test can see what happens to
    // them.
    fromFile.set(protocol::bscparam::kMiscBits, 0xF5);
    testsupport::writeFile(path("cfg"), recordBytes(fromFile));

    BscConfig record;
    ASSERT_TRUE(loadBscConfigFile(path("cfg"), record).ok());
    const auto miscBits = static_cast<uint8_t>(record.get(protocol::bscparam::kMiscBits));
    const bool passiveBox = protocol::passiveReceiveBox(miscBits);
    const bool streamingBox = protocol::streamingReceiveBox(miscBits);
    EXPECT_TRUE(passiveBox);
    EXPECT_FALSE(streamingBox);

    // Reading the two boxes back rebuilds the byte.
    record.set(protocol::bscparam::kMiscBits,
               protocol::miscBitsFromBoxes(passiveBox, streamingBox));
    // The extra bits are lost in the rebuild from the boxes, not in the file functions, which keep
    // bytes as they are.
    ASSERT_TRUE(saveBscConfigFile(path("cfg"), record).ok());
    const std::string saved = testsupport::readFile(path("cfg"));
    // This must stop the test on a wrong size, because the next check indexes into the string.
    ASSERT_EQ(saved.size(), kBscConfigSize);
    EXPECT_EQ(static_cast<uint8_t>(saved[0x0C]), 0x01);
}

struct LengthCase {
    std::size_t fileBytes;
    std::size_t taken;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it
// must stay in the same namespace as LengthCase.
void PrintTo(const LengthCase &c, std::ostream *out) {
    *out << c.fileBytes << " bytes";
}

// Deriving from the plain fixture gives the parameterised tests the same temporary folder and
// helpers.
class BscConfigFileLengthTest : public BscConfigFileTest,
                                public testing::WithParamInterface<LengthCase> {};

TEST_P(BscConfigFileLengthTest, ShortFileKeepsTheRestLongFileStopsAt48) {
    const LengthCase c = GetParam();
    const std::string data = bytesOf(c.fileBytes, 0x40);
    testsupport::writeFile(path("cfg"), data);
    BscConfig record = BscConfig::defaults();
    // Copied before the load, because bytes past the end of a short file must keep these values.
    const BscConfig before = record;
    auto taken = loadBscConfigFile(path("cfg"), record);
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(*taken, c.taken);
    for (std::size_t i = 0; i < kBscConfigSize; ++i) {
        // With a 30-byte file, byte 29 must be 0x5D from the file (0x40 + 29), while byte 30 must
        // still be the default. The test on c.taken also keeps the index inside data.
        const uint8_t expected = i < c.taken ? static_cast<uint8_t>(data[i]) : before.bytes()[i];
        EXPECT_EQ(record.bytes()[i], expected) << "byte " << i;
    }
}

// The cases are an empty file, a partial one, an exact fit and one 12 bytes too long. An empty
// file counts as a successful load of 0 bytes, not as a failure.
INSTANTIATE_TEST_SUITE_P(Lengths, BscConfigFileLengthTest,
                         testing::Values(LengthCase{0, 0}, LengthCase{30, 30}, LengthCase{48, 48},
                                         LengthCase{60, 48}),
                         [](const testing::TestParamInfo<LengthCase> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so each length may appear once in the list.
                             return "File" + std::to_string(info.param.fileBytes) + "Bytes";
                         });

TEST_F(BscConfigFileTest, SaveReplacesALongerFileWith48Bytes) {
    // If saving wrote over the start without shortening the file, 152 old bytes would remain and
    // the comparison would fail.
    testsupport::writeFile(path("cfg"), std::string(200, 'x'));
    ASSERT_TRUE(saveBscConfigFile(path("cfg"), BscConfig::defaults()).ok());
    EXPECT_EQ(testsupport::readFile(path("cfg")), recordBytes(BscConfig::defaults()));
}

TEST_F(BscConfigFileTest, SaveFollowsASymbolicLinkToItsTarget) {
    fs::create_directories(root_ / "real");
    testsupport::writeFile(path("real/bsc_cfg.1"), std::string(48, 'x'));
    ::chmod(path("real/bsc_cfg.1").c_str(), 0600);
    // The relative target is resolved from the link's own folder, so it leads to real/bsc_cfg.1
    // under the temporary root.
    fs::create_symlink("real/bsc_cfg.1", root_ / "bsc_cfg.1");
    ASSERT_TRUE(saveBscConfigFile(path("bsc_cfg.1"), BscConfig::defaults()).ok());
    // A save that replaced the name itself would turn the link into a regular file and leave the
    // old bytes in the target.
    EXPECT_TRUE(fs::is_symlink(root_ / "bsc_cfg.1"));
    EXPECT_EQ(testsupport::readFile(path("real/bsc_cfg.1")), recordBytes(BscConfig::defaults()));
    // The file was given mode 0600 beforehand, so this shows that saving keeps the target's
    // permissions and does not open it to other users.
    EXPECT_EQ(fs::status(root_ / "real/bsc_cfg.1").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BscConfigFileTest, FailuresLeaveTheRecordAndTheFilesAsTheyWere) {
    BscConfig record = BscConfig::defaults();
    // A non-default value is set so that a failed load that reset the record to its defaults would
    // be noticed.
    record.set(protocol::bscparam::kAutoOpen, 0);
    const BscConfig before = record;

    EXPECT_FALSE(loadBscConfigFile(path("missing"), record).ok());
    EXPECT_FALSE(loadBscConfigFile("", record).ok());
    fs::create_directories(root_ / "folder");
    EXPECT_FALSE(loadBscConfigFile(path("folder"), record).ok());
    // One comparison covers the three failed loads above: a missing file, an empty name and a
    // folder.
    EXPECT_EQ(record, before);

    EXPECT_FALSE(saveBscConfigFile("", record).ok());
    // The parent folder does not exist, and the final listing confirms that saving did not create
    // it.
    EXPECT_FALSE(saveBscConfigFile(path("nowhere/bsc_cfg.0"), record).ok());
    EXPECT_FALSE(saveBscConfigFile(path("folder"), record).ok());
    EXPECT_TRUE(fs::is_directory(root_ / "folder"));
    // Nothing may be left inside the folder, and the next check makes sure that no temporary file
    // stays beside it.
    EXPECT_TRUE(fs::is_empty(root_ / "folder"));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"folder"});
}

TEST_F(BscConfigFileTest, OverlongPathsAreRefusedWhole) {
    std::string longPath = root_.path().string();
    // Each step adds 201 characters, but a single added name has 200 and stays under the 255
    // limit, so the total length is what gets refused.
    while (longPath.size() < 4200) {
        longPath += "/" + std::string(200, 'p');
    }
    BscConfig record = BscConfig::defaults();
    auto loaded = loadBscConfigFile(longPath, record);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, platform::winerror::kFilenameTooLong);
    // The number in the message pins the limit to a PATH_MAX of 4096 less the terminator.
    EXPECT_NE(loaded.error().message.find("at most 4095"), std::string::npos);
    platform::Status saved = saveBscConfigFile(longPath, record);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, platform::winerror::kFilenameTooLong);

    // Here the single name of 300 characters breaks the limit, which the "at most 255" in the
    // message tells apart from the whole-path case.
    const std::string longName = path(std::string(300, 'n'));
    saved = saveBscConfigFile(longName, record);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, platform::winerror::kFilenameTooLong);
    EXPECT_NE(saved.error().message.find("at most 255"), std::string::npos);
}

}  // namespace
}  // namespace kova::settings
