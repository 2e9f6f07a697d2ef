// kovasetup: the configurator's writes for a card, and its command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/protocol/BscConfig.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/kovasetup/CardSetup.h"
#include "tools/kovasetup/Directories.h"
#include "tools/kovasetup/SetupInput.h"
#include "tools/kovasetup/tests/RunSetup.h"

namespace kova::kovasetup {
namespace {

namespace kini = settings::kovaini;
using protocol::BscConfig;
namespace bscparam = protocol::bscparam;

// Each test works under its own temporary root, built before and destroyed after registry_ and ui_
// because it is declared first. Values that a kovasetup() call writes can be read back through
// registry_, so tests can mix direct calls with command lines.
class SetupTest : public testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without root_/cfg
    // as the default directory for new record files.
    void SetUp() override {
        std::vector<std::string> warnings;
        Directories directories;
        directories.defaultDirectory = (root_ / "cfg").string();
        ASSERT_TRUE(writeDirectories(directories, warnings).ok());
    }

    // A result of 0 does not tell whether the value is stored; use hasValue when absence matters.
    uint32_t value(unsigned card, std::string_view name) {
        return settings::CardParameters(registry_, card).ReadCardParameter(name);
    }
    bool hasValue(unsigned card, std::string_view name) {
        return registry_.readValue(settings::cardKey(card), name).ok();
    }
    // Finds the file through the name stored for the card, so comparing the result checks the ini
    // entry and the file together. EXPECT is used because ASSERT macros need a function returning
    // void; the 0u fallback keeps a failed load from being dereferenced.
    BscConfig savedRecord(unsigned card) {
        BscConfig record;
        auto taken = settings::loadBscConfigFile(kini::readConfigFileName(card), record);
        EXPECT_TRUE(taken.ok());
        EXPECT_EQ(taken.ok() ? *taken : 0u, protocol::kBscConfigSize);
        return record;
    }

    testsupport::TempRoot root_;
    platform::Registry registry_;
    ui::ScriptedUi ui_;
};

TEST_F(SetupTest, IsaCardGetsTheEditionsValuesANewEntryAndItsRecord) {
    CardRequest request;
    request.card = 1;
    request.changes = {{bscparam::kAutoOpen, 0}, {bscparam::kSecondaryStation, 0}};
    auto outcome = setUpIsaCard(registry_, ui_, request, *isaSelectionOf(0x280, 0xC000, 0xA000));
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;

    EXPECT_EQ(value(1, "io_port"), 0x280u);
    EXPECT_EQ(value(1, "window_segment"), 0xC000u);
    EXPECT_EQ(value(1, "window_offset"), 0xA000u);
    // The size is not part of the selection passed in; the setup supplies it.
    EXPECT_EQ(value(1, "window_size"), 8192u);
    // Absence is what keeps this an ISA card, since a nonzero HardWareType marks a T440.
    EXPECT_FALSE(hasValue(1, "HardWareType"));

    const std::string expectedFile = (root_ / "cfg" / "bsc_cfg.1").string();
    EXPECT_TRUE(outcome->newEntry);
    EXPECT_EQ(outcome->configFile, expectedFile);
    EXPECT_EQ(kini::readConfigFileName(1), expectedFile);
    // Card 1 has no earlier record, so the two changes are laid over the defaults. Comparing whole
    // records also shows that no other parameter moved.
    BscConfig expected = BscConfig::defaults();
    expected.set(bscparam::kAutoOpen, 0);
    expected.set(bscparam::kSecondaryStation, 0);
    EXPECT_EQ(savedRecord(1), expected);
    EXPECT_TRUE(ui_.boxes().empty());

    // Saving again keeps the entry's file and starts from the record it holds; --reset starts
    // from the default record.
    request.changes = {{bscparam::kMaxRetransmissions, 3}};
    outcome = setUpIsaCard(registry_, ui_, request, *isaSelectionOf(0x280, 0xC000, 0xA000));
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->newEntry);
    // expected still carries the two zeros from the first save, so this comparison fails if the
    // second save starts from the defaults.
    expected.set(bscparam::kMaxRetransmissions, 3);
    EXPECT_EQ(savedRecord(1), expected);

    // Emptied so that the earlier change to 3 retransmissions cannot affect the comparison with
    // the plain defaults.
    request.changes = {};
    request.resetRecord = true;
    ASSERT_TRUE(setUpIsaCard(registry_, ui_, request, *isaSelectionOf(0x280, 0xC000, 0xA000)).ok());
    EXPECT_EQ(savedRecord(1), BscConfig::defaults());
}

TEST_F(SetupTest, T440CpuIsSetAndAnIsaCardIsTakenOverOnlyWhenAsked) {
    CardRequest request;
    request.card = 3;
    // Gives card 3 the ISA values and the configuration file entry that the refusal and the
    // takeover are checked against.
    ASSERT_TRUE(setUpIsaCard(registry_, ui_, request, *isaSelectionOf(0x360, 0xD000, 0)).ok());

    auto refused = setUpT440Card(registry_, ui_, request, *t440LocationOf(2, 11, 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("configured as an ISA card"), std::string::npos);
    // The refusal must leave the card as it was: no T440 marker added, and the ISA window still in
    // place.
    EXPECT_FALSE(hasValue(3, "HardWareType"));
    EXPECT_EQ(value(3, "window_segment"), 0xD000u);

    request.takeOver = true;
    auto outcome = setUpT440Card(registry_, ui_, request, *t440LocationOf(2, 11, 1));
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->tookOver);
    EXPECT_FALSE(outcome->newEntry);  // the card's configuration file stays its own
    // Checked by presence, because a value merely set to 0 would still be left behind in the
    // card's key.
    for (const char *isaValue : {"io_port", "window_segment", "window_offset", "window_size"}) {
        EXPECT_FALSE(hasValue(3, isaValue)) << isaValue;
    }
    EXPECT_EQ(value(3, "BusNumber"), 2u);
    EXPECT_EQ(value(3, "SlotNumber"), 11u);
    // The CPU is stored as a number, 0 for A and 1 for B.
    EXPECT_EQ(value(3, "CPU"), 1u);
    EXPECT_EQ(value(3, "HardWareType"), 440u);
}

TEST_F(SetupTest, ARecordTheCheckRefusesWritesNothing) {
    CardRequest request;
    request.card = 5;
    // 0 lies just below the accepted range of 1 to 4000. The ISA selection is valid, so only the
    // record check can cause the refusal.
    request.changes = {{bscparam::kMaxDataFrameSize, 0}};
    auto outcome = setUpIsaCard(registry_, ui_, request, *isaSelectionOf(0x360, 0xD000, 0));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().message.find("Error: max_data_frame_size must be in the range 1-4000."),
              std::string::npos)
        << outcome.error().message;
    // The registry key, the ini entry and the record file are checked separately, since a partial
    // write could show in just one of them.
    EXPECT_FALSE(registry_.openKey(settings::cardKey(5)).ok());
    EXPECT_EQ(kini::readConfigFileName(5), "");
    EXPECT_FALSE(std::filesystem::exists(root_ / "cfg" / "bsc_cfg.5"));
}

TEST(SetupInput, ValuesOutsideTheEditionsListsAreRefused) {
    EXPECT_TRUE(isaSelectionOf(0x390, 0xE000, 0xC000).ok());
    struct Case {
        uint32_t port, segment, offset;
        const char *named;
    };
    // Each case has one bad value beside two accepted ones, so the message must name the right
    // one. The values are matched against lists, not ranges: 0x2A0 is refused although 0x280 and
    // 0x300 are both accepted ports.
    for (const Case &c : {Case{0x2A0, 0xD000, 0, "I/O port 0x2A0 is not one of 0x250,"},
                          Case{0x360, 0xB000, 0, "window segment 0xB000"},
                          Case{0x360, 0xD000, 0x1000, "window offset 0x1000"}}) {
        auto selection = isaSelectionOf(c.port, c.segment, c.offset);
        // Stops the test here, because error() is only meaningful on a failed result.
        ASSERT_FALSE(selection.ok()) << c.named;
        EXPECT_NE(selection.error().message.find(c.named), std::string::npos)
            << selection.error().message;
    }
    EXPECT_FALSE(t440LocationOf(256, 11, 0).ok());
    EXPECT_FALSE(t440LocationOf(2, 0, 0).ok());  // slot 0 means no location chosen
    EXPECT_FALSE(t440LocationOf(2, 32, 0).ok());
    EXPECT_FALSE(t440LocationOf(2, 11, 2).ok());
}

TEST(SetupInput, RecordChangesByTheNamesOfTheTextForm) {
    auto change = parseRecordChange("pp_slow_restart_timer=0x3E8");
    ASSERT_TRUE(change.ok());
    EXPECT_EQ(change->parameter, bscparam::kPpSlowRestartTimer);
    // Hexadecimal input is accepted: 0x3E8 is 3*256 + 14*16 + 8 = 1000.
    EXPECT_EQ(change->value, 1000);
    EXPECT_EQ(parseRecordChange("reserved(V.35)=7")->parameter, bscparam::kReservedV35);
    // Covers a missing equals sign, an empty value, an unknown name, trailing text and a minus
    // sign. 256 and 65536 are the first numbers too large for one and two bytes.
    for (const char *bad : {"auto_open", "auto_open=", "auto_open=256", "response_timer=65536",
                            "no_such_thing=1", "auto_open=1x", "auto_open=-1"}) {
        EXPECT_FALSE(parseRecordChange(bad).ok()) << bad;
    }
}

TEST_F(SetupTest, DirectoriesAreStoredAbsoluteAndAMissingCodeFileIsReported) {
    const std::filesystem::path code = root_ / "bsc.440";
    testsupport::writeFile(code, "image");
    // The working directory belongs to the whole process, so it is saved here and put back before
    // any assertion can leave the test. That is why the result is kept in written and asserted
    // later.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root_.path());
    Directories directories;
    directories.code440 = "bsc.440";
    directories.code310 = "missing/bsc.310";
    directories.timeoutSeconds = 4;
    std::vector<std::string> warnings;
    const bool written = writeDirectories(directories, warnings).ok();
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written);

    EXPECT_EQ(kini::readString("GALVOR", "code_440"), code.string());
    // The missing file's path is stored all the same, made absolute; its absence only produces a
    // warning.
    EXPECT_EQ(kini::readString("GALVOR", "code_310"), (root_ / "missing/bsc.310").string());
    EXPECT_EQ(kini::readString("GALVOR", "test_code_310"), "");  // not given: left alone
    EXPECT_EQ(kini::readTimeoutSeconds(), 4u);
    // Fatal, because warnings[0] is read next. The existing code_440 file must not add a second
    // warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("code_310"), std::string::npos);
    // Only SetUp named this directory, and it must exist although no card has been set up yet.
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "cfg"));
}

TEST_F(SetupTest, CommandLineRegistersConfiguresAndShows) {
    Command first = kovasetup({"register"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "KOVA: registered\n");
    // rfind with position 0 is a prefix test, so text after this opening is left open.
    EXPECT_EQ(first.err.rfind("KOVA Service Registered: The registry has been updated", 0), 0u)
        << first.err;
    for (const auto &[name, expected] :
         {std::pair{"ErrorControl", 1u}, std::pair{"Start", 2u}, std::pair{"Type", 1u}}) {
        auto stored = registry_.readValue(settings::kServiceKey, name);
        // Fatal, so that a missing value is not dereferenced below.
        ASSERT_TRUE(stored.ok()) << name;
        EXPECT_EQ(*stored, platform::RegData(expected)) << name;
    }
    // Registering twice succeeds quietly: the output line differs and nothing goes to the error
    // stream.
    Command again = kovasetup({"register"});
    EXPECT_EQ(again.out, "KOVA: registered already\n");
    EXPECT_EQ(again.err, "");

    // No window segment is given, so the 0xD000 in the expected output is the command's own
    // default.
    Command isa = kovasetup({"isa", "4", "--io-port", "0x300", "--window-offset", "0x4000",
                             "--set", "line_speed_number=3"});
    ASSERT_EQ(isa.exitCode, 0) << isa.err;
    EXPECT_EQ(isa.out, "card 4: ISA card, I/O port 0x300, window 0xD000:0x4000; configuration file " +
                           (root_ / "cfg" / "bsc_cfg.4").string() + " (new entry)\n");

    Command shown = kovasetup({"show", "4"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("Configuration settings for logical card 4"), std::string::npos);
    // The newline is part of the match, so a value such as 30 would not pass for 3.
    EXPECT_NE(shown.out.find("line_speed_number = 3\n"), std::string::npos) << shown.out;

    Command t440 = kovasetup({"t440", "2", "--bus", "2", "--slot", "11", "--cpu", "B"});
    ASSERT_EQ(t440.exitCode, 0) << t440.err;
    EXPECT_EQ(t440.out.rfind("card 2: T440 card, bus 2, slot 11, CPU B;", 0), 0u) << t440.out;

    struct Refusal {
        std::vector<std::string> args;
        int exitCode;
    };
    // Refused values give exit code 1; card number 16 and an unknown command give 2. Card 4 was
    // made an ISA card above, so the t440 command may not take it over unasked, and card 7 was
    // never set up.
    for (const Refusal &r : {Refusal{{"isa", "6", "--io-port", "0x2A0"}, 1},
                             Refusal{{"isa", "6", "--io-port", "port"}, 1},
                             Refusal{{"isa", "6", "--set", "max_data_frame_size=4001"}, 1},
                             Refusal{{"t440", "4", "--bus", "2", "--slot", "11"}, 1},
                             Refusal{{"show", "7"}, 1},
                             Refusal{{"isa", "16"}, 2},
                             Refusal{{"t440", "6", "--bus", "2"}, 1},
                             Refusal{{"frobnicate"}, 2}}) {
        Command c = kovasetup(r.args);
        EXPECT_EQ(c.exitCode, r.exitCode) << r.args[0] << " " << c.err;
        EXPECT_FALSE(c.err.empty());
    }
    // Four of the refused commands named card 6, and none may have created its key.
    EXPECT_FALSE(registry_.openKey(settings::cardKey(6)).ok());
    // Still 0 after the refused t440 command, so card 4 remains an ISA card.
    EXPECT_EQ(value(4, "HardWareType"), 0u);
}

}  // namespace
}  // namespace kova::kovasetup
