// kovasetup's command line against a card's stored settings: a change keeps what it is not
// told to change, a save that cannot be completed changes nothing, and every failed write
// reaches the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/protocol/BscConfig.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/kovasetup/tests/RunSetup.h"

namespace kova::kovasetup {
namespace {

namespace fs = std::filesystem;
namespace kini = settings::kovaini;
using protocol::BscConfig;
namespace bscparam = protocol::bscparam;

// Runs in another folder while it lives.
class InFolder {
  public:
    // The old folder is remembered before the body changes it, and the new one is created first
    // because entering a missing folder fails.
    explicit InFolder(const fs::path &folder) : previous_(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // The current folder belongs to the whole process; without this, later relative names would
    // resolve in this test's folder.
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

// Each test gets its own fixture and so its own root. root_ is declared first because members are
// built in that order and cfg_ is made from it.
class SetupSafetyTest : public testing::Test {
  protected:
    // Goes through the command itself, so the folder is created as well as entered in kova.ini.
    // Tests that block writes to kova.ini must call this first.
    void setDefaultDirectory() {
        Command c = kovasetup({"directories", "--default-directory", cfg_.string()});
        ASSERT_EQ(c.exitCode, 0) << c.err;
    }
    uint32_t value(unsigned card, std::string_view name) {
        return settings::CardParameters(registry_, card).ReadCardParameter(name);
    }
    // Tells a card without a registry key apart from one that has values, which reading a single
    // value could not.
    bool hasKey(unsigned card) { return registry_.openKey(settings::cardKey(card)).ok(); }
    std::optional<std::string> entry(unsigned card) {
        return kini::findString(kini::cardSection(card), kini::kKeyConfigFile);
    }
    // A failed load is recorded as a test failure, but the test goes on with a record that was not
    // loaded.
    BscConfig record(const fs::path &file) {
        BscConfig loaded;
        EXPECT_TRUE(settings::loadBscConfigFile(file.string(), loaded).ok()) << file;
        return loaded;
    }
    // A folder where the lock file of a store must be: no process, root included, can take
    // the lock, so every write of that store fails while reads still work.
    void blockWrites(const fs::path &lockFile) {
        // A lock file left by an earlier write has to go first, since a directory cannot be
        // created over a regular file.
        fs::remove(lockFile);
        fs::create_directories(lockFile);
    }
    // This path and the registry's must be the ones the stores really lock; otherwise the blocked
    // writes would succeed and the failure tests would lose their meaning.
    fs::path kovaIniLock() { return platform::paths::profileDir() / ".kova.ini.lock"; }
    fs::path registryLock() { return registry_.lockFile(); }

    testsupport::TempRoot root_;
    platform::Registry registry_;
    fs::path cfg_ = root_ / "cfg";
};

// Both cards are stored with values that differ from the defaults (port 0x280 and not 0x360, CPU B
// and not A), so a value that fell back to its default would show.
TEST_F(SetupSafetyTest, OptionsNotGivenKeepTheCardsStoredLocation) {
    setDefaultDirectory();
    ASSERT_EQ(kovasetup({"isa", "1", "--io-port", "0x280", "--window-segment", "0xC000",
                         "--window-offset", "0xA000"})
                  .exitCode,
              0);
    ASSERT_EQ(kovasetup({"t440", "3", "--bus", "2", "--slot", "11", "--cpu", "B"}).exitCode, 0);

    struct Case {
        std::vector<std::string> args;
        unsigned card;
        std::vector<std::pair<const char *, uint32_t>> stored;
        std::string reported;
    };
    // The cases run in order on the same two cards, each starting from what the one before left:
    // the second moves card 1's offset from 0xA000 to 0x4000, the last moves card 3 from slot 11
    // to 12. Reordering them changes what is expected.
    const Case cases[] = {
        {{"isa", "1", "--set", "max_retransmissions=5"},
         1,
         {{"io_port", 0x280}, {"window_segment", 0xC000}, {"window_offset", 0xA000}},
         "card 1: ISA card, I/O port 0x280, window 0xC000:0xA000;"},
        {{"isa", "1", "--window-offset", "0x4000"},
         1,
         {{"io_port", 0x280}, {"window_segment", 0xC000}, {"window_offset", 0x4000}},
         "card 1: ISA card, I/O port 0x280, window 0xC000:0x4000;"},
        {{"t440", "3", "--bus", "2", "--slot", "11", "--set", "auto_open=0"},
         3,
         {{"BusNumber", 2}, {"SlotNumber", 11}, {"CPU", 1}, {"HardWareType", 440}},
         "card 3: T440 card, bus 2, slot 11, CPU B;"},
        {{"t440", "3", "--set", "auto_open=1"},
         3,
         {{"BusNumber", 2}, {"SlotNumber", 11}, {"CPU", 1}},
         "card 3: T440 card, bus 2, slot 11, CPU B;"},
        {{"t440", "3", "--slot", "12"},
         3,
         {{"BusNumber", 2}, {"SlotNumber", 12}, {"CPU", 1}},
         "card 3: T440 card, bus 2, slot 12, CPU B;"},
    };
    for (const Case &c : cases) {
        Command run = kovasetup(c.args);
        ASSERT_EQ(run.exitCode, 0) << c.args[2] << ": " << run.err;
        // rfind with position 0 is a starts-with test. The semicolon ending each expected text
        // closes the hardware part, so a longer number cannot match.
        EXPECT_EQ(run.out.rfind(c.reported, 0), 0u) << run.out;
        for (const auto &[name, expected] : c.stored) {
            EXPECT_EQ(value(c.card, name), expected) << c.args[2] << " " << name;
        }
    }
    // Only the first case set 5; the second saved card 1 again without naming the parameter, so
    // the record was carried over from the file.
    EXPECT_EQ(record(cfg_ / "bsc_cfg.1").get(bscparam::kMaxRetransmissions), 5u);
}

TEST_F(SetupSafetyTest, AStoredValueOffTheListsOrANewT440WithoutSlotIsRefusedUntilGiven) {
    setDefaultDirectory();
    // An ISA card entered by hand with a port the edition's list does not have.
    settings::CardParameters card(registry_, 2);
    // Written straight to the registry, because the command would refuse this port as an option.
    ASSERT_TRUE(card.WriteCardParameter("io_port", 0x2A0).ok());
    ASSERT_TRUE(card.WriteCardParameter("window_segment", 0xD000).ok());
    ASSERT_TRUE(card.WriteCardParameter("window_offset", 0x2000).ok());

    // The requested change is valid in itself; the stored port that would be kept is what refuses
    // the save. The port stays and no entry appears, so nothing was written.
    Command kept = kovasetup({"isa", "2", "--set", "auto_open=0"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.err.find("I/O port 0x2A0 is not one of"), std::string::npos) << kept.err;
    EXPECT_EQ(value(2, "io_port"), 0x2A0u);
    EXPECT_FALSE(entry(2).has_value());

    // Giving the one bad value is enough. The window offset stays at the stored 0x2000 and does
    // not drop to the default 0x0000.
    Command given = kovasetup({"isa", "2", "--io-port", "0x250"});
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(value(2, "io_port"), 0x250u);
    EXPECT_EQ(value(2, "window_offset"), 0x2000u);

    // Card 6 has no stored values, so the missing slot has nowhere to come from, and the refused
    // command must not leave a key behind.
    Command noSlot = kovasetup({"t440", "6", "--bus", "2"});
    EXPECT_EQ(noSlot.exitCode, 1);
    EXPECT_NE(noSlot.err.find("bus and slot must be given"), std::string::npos) << noSlot.err;
    EXPECT_FALSE(hasKey(6));
}

// The blanks after the slash are dropped first and then the slash, so "cfg/  " is stored as "cfg".
// The card save that follows shows that the folder created and the composed file name agree.
TEST_F(SetupSafetyTest, ADefaultDirectoryEndingInBlanksHoldsTheComposedFile) {
    Command dirs = kovasetup({"directories", "--default-directory", cfg_.string() + "/  "});
    ASSERT_EQ(dirs.exitCode, 0) << dirs.err;
    EXPECT_EQ(kini::readDefaultDirectory(), cfg_.string());
    EXPECT_TRUE(fs::is_directory(cfg_));
    // Taken literally, the given name would mean a folder called by two blanks inside cfg.
    EXPECT_FALSE(fs::exists(cfg_.string() + "/  "));

    Command isa = kovasetup({"isa", "1"});
    ASSERT_EQ(isa.exitCode, 0) << isa.err;
    EXPECT_TRUE(fs::is_regular_file(cfg_ / "bsc_cfg.1"));
    EXPECT_EQ(entry(1), (cfg_ / "bsc_cfg.1").string());

    // Blanks that would end the stored folder or file name are refused: kova.ini drops them.
    Command inner = kovasetup({"directories", "--default-directory", cfg_.string() + "  /"});
    // Here the slash comes last; dropping it leaves "cfg  ", which still ends in blanks. The
    // earlier default directory stays in force.
    EXPECT_EQ(inner.exitCode, 1);
    EXPECT_EQ(kini::readDefaultDirectory(), cfg_.string());
    // The same rule for a file name: the refusal comes before the file or the card's key exists.
    Command file = kovasetup({"isa", "3", "--config-file", (cfg_ / "card3 ").string()});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_FALSE(fs::exists(cfg_ / "card3 "));
    EXPECT_FALSE(hasKey(3));
}

// The default directory is put straight into kova.ini, because the directories command would
// create the missing folder and hide the case.
TEST_F(SetupSafetyTest, AnUnusableFileNameWritesNothingAndABrokenEntryIsRepaired) {
    // A default directory whose folder is missing: the composed name cannot be written.
    ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                  (root_ / "missing").string())
                    .ok());
    Command failed = kovasetup({"isa", "4", "--set", "auto_open=0"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find((root_ / "missing").string() + " does not exist"), std::string::npos)
        << failed.err;
    // A file that cannot be placed must stop the save before the registry and kova.ini are
    // touched.
    EXPECT_FALSE(hasKey(4));
    EXPECT_FALSE(entry(4).has_value());

    // An entry left naming a missing folder is replaced by a name that works.
    setDefaultDirectory();
    const std::string broken = (root_ / "missing" / "bsc_cfg.4").string();
    // From here the default directory exists but the card's own entry points into a missing
    // folder, so the save has to fall back to a composed name.
    ASSERT_TRUE(kini::writeConfigFileName(4, broken).ok());
    Command repaired = kovasetup({"isa", "4"});
    ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
    EXPECT_EQ(entry(4), (cfg_ / "bsc_cfg.4").string());
    // The entry existed, so the report takes its "was" form with the note on replacement, not
    // "(new entry)".
    EXPECT_NE(repaired.out.find("(was " + broken + ", which named no usable file)"),
              std::string::npos)
        << repaired.out;
    // The first attempt left card 4 without values, so this save started from the ISA defaults.
    EXPECT_EQ(value(4, "window_segment"), 0xD000u);
}

TEST_F(SetupSafetyTest, TheConfigurationFileCanBeNamedAndIsStoredAbsolute) {
    setDefaultDirectory();
    {
        // The relative names below are resolved against this folder. The block ends before the
        // stored names are checked, so they must hold from elsewhere too.
        InFolder here(root_ / "work");
        fs::create_directories("mine");
        Command named = kovasetup(
            {"isa", "2", "--config-file", "mine/card2.cfg", "--set", "line_speed_number=4"});
        ASSERT_EQ(named.exitCode, 0) << named.err;
        Command missing = kovasetup({"isa", "3", "--config-file", "nowhere/card3.cfg"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
        // An existing folder is refused as a configuration file, just as a name in a missing
        // folder is.
        Command folder = kovasetup({"isa", "3", "--config-file", "mine"});
        EXPECT_EQ(folder.exitCode, 1);
    }
    const fs::path file = root_ / "work" / "mine" / "card2.cfg";
    EXPECT_EQ(entry(2), file.string());
    EXPECT_EQ(record(file).get(bscparam::kLineSpeedNumber), 4u);
    EXPECT_FALSE(hasKey(3));
    EXPECT_FALSE(entry(3).has_value());

    // Naming another file later moves the card's record there.
    Command moved = kovasetup({"isa", "2", "--config-file", (root_ / "moved.cfg").string()});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    // The new file was never given a line speed. Finding 4 in it shows that the record was read
    // from the old file before the entry changed.
    EXPECT_EQ(entry(2), (root_ / "moved.cfg").string());
    EXPECT_EQ(record(root_ / "moved.cfg").get(bscparam::kLineSpeedNumber), 4u);
}

// Without a default directory the composed name depends on the current folder. That brings a
// message on the error stream, yet the save succeeds with status 0.
TEST_F(SetupSafetyTest, WithoutADefaultDirectoryTheEntryNamesTheFileAbsolutely) {
    {
        InFolder here(root_ / "work");
        Command isa = kovasetup({"isa", "0"});
        ASSERT_EQ(isa.exitCode, 0) << isa.err;
        EXPECT_NE(isa.err.find("Pathname Not Reliable"), std::string::npos) << isa.err;
        // A relative entry from an earlier run is found from here and made absolute.
        ASSERT_TRUE(kini::writeConfigFileName(0, "bsc_cfg.0").ok());
        // Run from the same folder, because the relative entry is only found from there.
        ASSERT_EQ(kovasetup({"isa", "0", "--set", "auto_open=0"}).exitCode, 0);
    }
    const fs::path file = root_ / "work" / "bsc_cfg.0";
    EXPECT_EQ(entry(0), file.string());
    // The second run alone set this to 0, so it wrote the same file the relative entry meant.
    EXPECT_EQ(record(file).get(bscparam::kAutoOpen), 0u);
}

TEST_F(SetupSafetyTest, AFailedRegistryWriteUndoesTheFileAndTheEntry) {
    setDefaultDirectory();
    ASSERT_EQ(kovasetup({"isa", "1", "--set", "auto_open=0"}).exitCode, 0);
    const std::string before = testsupport::readFile(cfg_ / "bsc_cfg.1");
    // Blocked only after the first save, which itself has to write the registry.
    blockWrites(registryLock());

    // Changes the port and the record together, so a save undone only in part would show in the
    // file or in the registry.
    Command changed = kovasetup({"isa", "1", "--io-port", "0x280", "--set", "auto_open=1"});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.err.find("registry values cannot be written"), std::string::npos)
        << changed.err;
    EXPECT_NE(changed.err.find("nothing was changed"), std::string::npos) << changed.err;
    // Compared byte for byte with the copy taken before the failed save.
    EXPECT_EQ(testsupport::readFile(cfg_ / "bsc_cfg.1"), before);
    EXPECT_EQ(value(1, "io_port"), 0x360u);

    // A card with nothing stored is the other half of undoing: the file and the entry have to be
    // removed, not put back to earlier contents.
    Command added = kovasetup({"isa", "5"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_FALSE(fs::exists(cfg_ / "bsc_cfg.5"));
    EXPECT_FALSE(entry(5).has_value());
    EXPECT_FALSE(hasKey(5));
}

TEST_F(SetupSafetyTest, AFailedKovaIniWriteReachesTheExitStatusAndChangesNothing) {
    setDefaultDirectory();
    blockWrites(kovaIniLock());

    // The folder is two levels deep and is created before kova.ini is written. When the write
    // fails, both levels are removed again, the deepest first, so not even "new" remains.
    Command dirs = kovasetup({"directories", "--timeout", "25", "--default-directory",
                              (root_ / "new" / "cfg").string()});
    EXPECT_EQ(dirs.exitCode, 1);
    EXPECT_NE(dirs.err.find("kova.ini cannot be written"), std::string::npos) << dirs.err;
    // The timeout and the directory are written as one change, so neither of them may have got
    // through.
    EXPECT_EQ(kini::readTimeoutSeconds(), kini::kDefaultTimeoutSeconds);
    EXPECT_EQ(kini::readDefaultDirectory(), cfg_.string());
    EXPECT_FALSE(fs::exists(root_ / "new"));

    // The registry is not blocked here; the missing key shows that a failure to store the file
    // name keeps the hardware values from staying behind.
    Command card = kovasetup({"t440", "2", "--bus", "1", "--slot", "4"});
    EXPECT_EQ(card.exitCode, 1);
    EXPECT_NE(card.err.find("configuration file name cannot be stored"), std::string::npos)
        << card.err;
    EXPECT_FALSE(entry(2).has_value());
    EXPECT_FALSE(fs::exists(cfg_ / "bsc_cfg.2"));
    EXPECT_FALSE(hasKey(2));
}

}  // namespace
}  // namespace kova::kovasetup
