// The configurator's core through the scripted UI port: start-up, card selection, the value
// list, load and save, the check and the quit sequence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/protocol/BscConfig.h"
#include "common/protocol/BscConfigCheck.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/ConfigFileName.h"
#include "common/settings/KovaIni.h"
#include "common/settings/T440Location.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/Configurator.h"
#include "tools/trevan/Texts.h"

namespace kova::trevan {
namespace {

namespace fs = std::filesystem;
namespace kini = settings::kovaini;
namespace bscparam = protocol::bscparam;
using testsupport::readFile;
using ui::Answer;

// The rows of the value list, by their parameter.
std::size_t rowOf(uint8_t parameter) {
    // Finds the row by its parameter, so the tests do not depend on the order of the value list.
    // An unknown parameter marks the test as failed and returns row 0, because a function with a
    // result cannot use the ASSERT macros.
    for (std::size_t row = 0; row < protocol::kBscValueParameters.size(); ++row) {
        if (protocol::kBscValueParameters[row].parameterIndex == parameter) {
            return row;
        }
    }
    // The cast makes the parameter print as a number; a uint8_t would be streamed as a character.
    ADD_FAILURE() << "no value row for parameter " << unsigned(parameter);
    return 0;
}

// Gives each test a temporary root, a registry and a scripted UI. A test queues its answers before
// the call that shows the boxes, then reads back which boxes appeared and checks that the script
// came out even.
class ConfiguratorTest : public testing::Test {
  protected:
    void SetUp() override {
        // The service is registered already, so start-up shows no registration box; the
        // configuration files go to a folder of the root; the folder the program runs in is
        // the root, for names composed without a default directory.
        ASSERT_TRUE(settings::RegisterKovaService(registry_));
        fs::create_directories(root_ / "cfg");
        ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                      (root_ / "cfg").string()));
        // The working directory belongs to the whole process, so the old one is kept for TearDown
        // to restore.
        previousDir_ = fs::current_path();
        fs::current_path(root_.path());
    }
    // Leaves the temporary root before root_ is destroyed, as the members go only after TearDown.
    void TearDown() override { fs::current_path(previousDir_); }

    uint32_t value(unsigned card, std::string_view name) {
        return settings::CardParameters(registry_, card).ReadCardParameter(name);
    }
    // Gives the card a T440 location, which makes it a card of the other family for the ISA
    // edition.
    void makeT440Card(unsigned card) {
        settings::CardParameters parameters(registry_, card);
        ASSERT_TRUE(settings::SetT440Location(parameters, settings::T440Location{1, 5, 0}));
    }
    void makeIsaCard(unsigned card) {
        settings::CardParameters parameters(registry_, card);
        ASSERT_TRUE(settings::SaveIsaSelection(parameters, settings::IsaSelection{}));
    }
    // Loads the file named in kova.ini for the card, so a comparison covers both the stored name
    // and the contents. EXPECT is used because the function returns a value.
    protocol::BscConfig fileRecord(unsigned card) {
        protocol::BscConfig record;
        EXPECT_TRUE(settings::loadBscConfigFile(kini::readConfigFileName(card), record));
        return record;
    }
    // Start-up of an edition with nothing configured: card 0 gets a new entry.
    std::unique_ptr<Configurator> started(const Edition &edition) {
        // Queued first, since startUp() asks for the answer while it runs.
        ui_.answer(Answer::Ok);  // "A new configuration entry was created for the default card 0"
        auto configurator = std::make_unique<Configurator>(edition, registry_, ui_);
        EXPECT_TRUE(configurator->startUp());
        // Drops the start-up box, so captions() and boxes() in a test begin with what the test
        // itself causes.
        ui_.clearRecords();
        return configurator;
    }
    void selectCard(uint8_t card) { ui_.answerCardSelection(ui::CardSelection{true, card}); }
    // The two checks complement each other: problems() holds what the scripted UI found wrong, and
    // the count finds answers that no box asked for. front() is evaluated only when the first
    // check fails, so it is not called on an empty list.
    void expectScriptUsed() {
        EXPECT_TRUE(ui_.problems().empty()) << ui_.problems().front();
        EXPECT_EQ(ui_.unusedAnswers(), 0u);
    }

    // Declared first, so the root is constructed before the registry and the UI and destroyed
    // after them.
    testsupport::TempRoot root_;
    platform::Registry registry_;
    ui::ScriptedUi ui_;
    fs::path previousDir_;
};

TEST_F(ConfiguratorTest, FirstStartMakesCardZeroNewAndSavesItsDefaults) {
    auto configurator = started(isaEdition());
    expectScriptUsed();
    EXPECT_EQ(configurator->caption(), "BSCV2 TREVANurator (Card 0)");
    EXPECT_TRUE(configurator->configured(0));
    EXPECT_EQ(kini::readConfigFileName(0), (root_ / "cfg" / "bsc_cfg.0").string());
    EXPECT_EQ(fileRecord(0), protocol::BscConfig::defaults());
    EXPECT_EQ(value(0, settings::regvalue::kIoPort), 0x360u);
    EXPECT_EQ(value(0, settings::regvalue::kWindowSegment), 0xD000u);
    EXPECT_EQ(value(0, settings::regvalue::kWindowSize), 8192u);
    EXPECT_EQ(configurator->changeState(), ChangeState::Unchanged);
    // Row 14 is segment 0xD000 with offset 0, in line with the segment read from the registry
    // above; each segment has seven rows.
    EXPECT_EQ(configurator->controls().memoryWindow, 2 * 7);
}

// Card 0 holds T440 values when the ISA edition starts. Answering No must end the start-up with
// false and leave the registry, kova.ini and the configuration folder as they were.
TEST_F(ConfiguratorTest, TakeoverOfCardZeroRefusedEndsWithNothingChanged) {
    makeT440Card(0);
    // Whole files are compared instead of single values, so an unexpected write elsewhere in them
    // is noticed too.
    const std::string hiveBefore = readFile(registry_.hiveFile());
    const std::string iniBefore = readFile(root_ / "etc/kova/kova.ini");
    ui_.answer(Answer::No);
    Configurator configurator(isaEdition(), registry_, ui_);
    EXPECT_FALSE(configurator.startUp());
    // ASSERT stops the test here if no box was shown, before boxes()[0] is read.
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].text, isaEdition().defaultCardTakeover);
    EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Information);
    EXPECT_EQ(ui_.boxes()[0].defaultAnswer(), Answer::No);
    EXPECT_EQ(readFile(registry_.hiveFile()), hiveBefore);
    EXPECT_EQ(readFile(root_ / "etc/kova/kova.ini"), iniBefore);
    EXPECT_FALSE(fs::exists(root_ / "cfg" / "bsc_cfg.0"));
}

TEST_F(ConfiguratorTest, TakeoverOfCardZeroAcceptedDeletesTheOtherFamilysValues) {
    makeIsaCard(0);
    // Yes accepts the takeover and Ok closes the note about the new entry; both boxes carry the
    // caption New Configuration.
    ui_.answer(Answer::Yes).answer(Answer::Ok);
    Configurator configurator(t440Edition(), registry_, ui_);
    ASSERT_TRUE(configurator.startUp());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), (std::vector<std::string>{"New Configuration", "New Configuration"}));
    EXPECT_FALSE(registry_.readValue(settings::cardKey(0), "window_segment").ok());
    EXPECT_FALSE(registry_.readValue(settings::cardKey(0), "io_port").ok());
    EXPECT_EQ(configurator.cardType(0), 440);
    EXPECT_TRUE(configurator.configured(0));
}

// The card is configured but its file does not exist. Start-up reports the file, offers a new
// entry and, after No, shows a fatal error, yet startUp() still returns true with an untouched
// record and creates no file.
TEST_F(ConfiguratorTest, StartupLoadFailureAnsweredNoKeepsTheZeroRecord) {
    makeIsaCard(0);
    ASSERT_TRUE(kini::writeConfigFileName(0, (root_ / "cfg" / "missing").string()));
    ui_.answer(Answer::Ok).answer(Answer::No).answer(Answer::Ok);
    Configurator configurator(isaEdition(), registry_, ui_);
    ASSERT_TRUE(configurator.startUp());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), (std::vector<std::string>{
                                  "FILE OPEN ERROR", "Configuration Load Error", "Fatal Error"}));
    EXPECT_EQ(ui_.boxes()[0].text, (root_ / "cfg" / "missing").string());
    EXPECT_EQ(configurator.record(), protocol::BscConfig());
    EXPECT_FALSE(fs::exists(root_ / "cfg" / "missing"));
}

// Here kova.ini has no file name for the card, so the first box shows kNoPathname where the
// previous test saw a path. Yes then writes a file with the defaults.
TEST_F(ConfiguratorTest, StartupLoadFailureAnsweredYesMakesANewEntry) {
    makeIsaCard(0);
    ui_.answer(Answer::Ok).answer(Answer::Yes);
    Configurator configurator(isaEdition(), registry_, ui_);
    ASSERT_TRUE(configurator.startUp());
    expectScriptUsed();
    EXPECT_EQ(ui_.boxes()[0].text, text::kNoPathname);
    EXPECT_EQ(fileRecord(0), protocol::BscConfig::defaults());
}

// Declining the new card number must leave the current card, its record and its caption alone, and
// give card 3 neither registry values nor a file name.
TEST_F(ConfiguratorTest, UnconfiguredCardSelectedAndRefusedChangesNothing) {
    auto configurator = started(isaEdition());
    const protocol::BscConfig record = configurator->record();
    selectCard(3);
    ui_.answer(Answer::No);
    configurator->SelectCardAndLoad();
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"New Card Number"});
    EXPECT_EQ(configurator->currentCard(), 0u);
    EXPECT_EQ(configurator->caption(), "BSCV2 TREVANurator (Card 0)");
    EXPECT_EQ(configurator->record(), record);
    EXPECT_FALSE(configurator->configured(3));
    EXPECT_TRUE(kini::readConfigFileName(3).empty());
    // The dialog is the reduced form with the 16 cards and the current card preselected.
    ASSERT_EQ(ui_.cardSelections().size(), 1u);
    EXPECT_EQ(ui_.cardSelections()[0].cards.size(), 16u);
    EXPECT_TRUE(ui_.cardSelections()[0].reduced);
    EXPECT_EQ(ui_.cardSelections()[0].startupCard, 0u);
}

TEST_F(ConfiguratorTest, OtherFamilyCardTakenOverLoadsWithoutAQuestionNextTime) {
    makeT440Card(4);
    auto configurator = started(isaEdition());
    selectCard(4);
    // Yes allows the takeover and Ok closes the note about the new entry.
    ui_.answer(Answer::Yes).answer(Answer::Ok);
    configurator->SelectCardAndLoad();
    EXPECT_EQ(ui_.captions(), (std::vector<std::string>{"New Configuration", "New Configuration"}));
    EXPECT_EQ(ui_.boxes()[1].text, text::kNewEntryForSpecifiedCard);
    EXPECT_EQ(configurator->currentCard(), 4u);
    EXPECT_FALSE(registry_.readValue(settings::cardKey(4), "HardWareType").ok());
    EXPECT_EQ(value(4, settings::regvalue::kWindowSegment), 0xD000u);

    // Moves to card 0 and clears the records, so that the boxes checked at the end can only come
    // from the second visit to card 4. No answer is queued for that visit, as the card now belongs
    // to this edition.
    selectCard(0);
    configurator->SelectCardAndLoad();
    ui_.clearRecords();
    selectCard(4);
    configurator->SelectCardAndLoad();
    expectScriptUsed();
    EXPECT_TRUE(ui_.boxes().empty());
    EXPECT_EQ(configurator->currentCard(), 4u);
    EXPECT_EQ(configurator->caption(), "BSCV2 TREVANurator (Card 4)");
}

// Without a default directory the file name becomes ./bsc_cfg.0, relative to the working
// directory, which SetUp has set to the root; that is where the file is looked for.
TEST_F(ConfiguratorTest, EmptyDefaultDirectoryWarnsAndSavesBesideTheProgram) {
    ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory, ""));
    ui_.answer(Answer::Ok).answer(Answer::Ok);
    Configurator configurator(isaEdition(), registry_, ui_);
    ASSERT_TRUE(configurator.startUp());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), (std::vector<std::string>{settings::kPathnameNotReliableCaption,
                                                        "New Configuration"}));
    EXPECT_EQ(kini::readConfigFileName(0), "./bsc_cfg.0");
    EXPECT_EQ(readFile(root_ / "bsc_cfg.0").size(), protocol::kBscConfigSize);
}

// The name is emptied only after a normal start-up. The save then fails with a box whose text is
// the empty name, and the unchanged hive shows that no registry value was written for the failed
// save.
TEST_F(ConfiguratorTest, SaveWithoutAFileNameShowsAnEmptyCreateError) {
    auto configurator = started(isaEdition());
    ASSERT_TRUE(kini::writeConfigFileName(0, ""));
    const std::string hiveBefore = readFile(registry_.hiveFile());
    ui_.answer(Answer::Ok);
    EXPECT_FALSE(configurator->SaveConfiguration());
    expectScriptUsed();
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].caption, "FILE CREATE/WRITE ERROR");
    EXPECT_EQ(ui_.boxes()[0].text, "");
    EXPECT_EQ(ui_.boxes()[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(readFile(registry_.hiveFile()), hiveBefore);
}

TEST_F(ConfiguratorTest, SaveToAFolderShowsItsNameAndChangesNoRegistryValue) {
    auto configurator = started(isaEdition());
    fs::create_directories(root_ / "cfg" / "folder");
    // A folder cannot be opened as a file for writing, so the save fails although the path exists.
    ASSERT_TRUE(kini::writeConfigFileName(0, (root_ / "cfg" / "folder").string()));
    configurator->controls().ioPort = 0;  // a hardware change that must not reach the registry
    ui_.answer(Answer::Ok);
    EXPECT_FALSE(configurator->SaveConfiguration());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"FILE CREATE/WRITE ERROR"});
    EXPECT_EQ(ui_.boxes()[0].text, (root_ / "cfg" / "folder").string());
    EXPECT_EQ(value(0, settings::regvalue::kIoPort), 0x360u);
    // The failed save must keep the hardware change pending; marking it as saved would lose the
    // new port.
    EXPECT_EQ(configurator->changeState(), ChangeState::HardwareChanged);
}

TEST_F(ConfiguratorTest, TypedValueIsCutToTheFieldsWidth) {
    auto configurator = started(isaEdition());
    configurator->selectValueRow(rowOf(bscparam::kNumAddLeadSyn));
    EXPECT_EQ(configurator->controls().minimum, "0");
    EXPECT_EQ(configurator->controls().maximum, "255");
    configurator->editValue("300");
    // The parameter is one byte wide: 300 is 0x12C, and its low byte 0x2C is 44. The check sees
    // the stored 44, which lies within 0 to 255, so it has nothing to report.
    EXPECT_EQ(configurator->record().get(bscparam::kNumAddLeadSyn), 44);
    EXPECT_TRUE(configurator->CheckConfiguration());
    EXPECT_TRUE(configurator->checkMessages().empty());
}

TEST_F(ConfiguratorTest, ClearedValueStoresZeroAndTheCheckReportsIt) {
    auto configurator = started(isaEdition());
    configurator->selectValueRow(rowOf(bscparam::kMaxDataFrameSize));
    EXPECT_EQ(configurator->controls().value, "1000");
    configurator->editValue("");
    EXPECT_EQ(configurator->record().get(bscparam::kMaxDataFrameSize), 0);
    // The stored 0 is below the minimum of 1, so the check fails and opens the list, with the
    // closing advice after the error line.
    EXPECT_FALSE(configurator->CheckConfiguration());
    EXPECT_TRUE(configurator->checkListOpen());
    EXPECT_EQ(configurator->checkMessages(),
              (std::vector<std::string>{"Error: max_data_frame_size must be in the range 1-4000.",
                                        protocol::kBscShouldNotBeSaved}));
}

TEST_F(ConfiguratorTest, ValueTextThatIsNotANumberStoresZero) {
    auto configurator = started(isaEdition());
    configurator->selectValueRow(rowOf(bscparam::kTtdRetries));
    for (const char *text : {"abc", "12x", "-3", "4294967296"}) {
        // Storing 7 first makes sure that the 0 found afterwards comes from the bad text and was
        // not left from the previous round.
        configurator->editValue("7");
        configurator->editValue(text);
        EXPECT_EQ(configurator->record().get(bscparam::kTtdRetries), 0) << text;
    }
    configurator->editValue(" 65536 ");
    EXPECT_EQ(configurator->record().get(bscparam::kTtdRetries), 0);  // 0x10000 cut to 16 bits
    // 65535 is 0xFFFF, the largest value that 16 bits hold, so it is stored unchanged, while one
    // more wraps to 0.
    configurator->editValue("65535");
    EXPECT_EQ(configurator->record().get(bscparam::kTtdRetries), 65535);
}

// The selected row stays selected when another card is loaded, and its field must follow the card:
// 77 as saved for card 2, and the default 10 for card 0.
TEST_F(ConfiguratorTest, LoadingAnotherCardShowsItsValueOfTheSelectedRow) {
    auto configurator = started(isaEdition());
    selectCard(2);
    // One Yes is enough here: card 2 is not configured at all, so there is nothing to take over
    // and no second box.
    ui_.answer(Answer::Yes);
    configurator->SelectCardAndLoad();
    configurator->selectValueRow(rowOf(bscparam::kRestartTimer));
    configurator->editValue("77");
    ASSERT_TRUE(configurator->SaveConfiguration());
    selectCard(0);
    configurator->SelectCardAndLoad();
    EXPECT_EQ(configurator->controls().value, "10");
    selectCard(2);
    configurator->SelectCardAndLoad();
    EXPECT_EQ(configurator->controls().value, "77");
    expectScriptUsed();
}

// The flags are steps in the order the test performs them, except the last, which says whether the
// save must show the restart note. The name becomes part of the test's name, so it has to be
// unique and free of spaces.
struct RestartCase {
    const char *name;
    bool changeWindow;
    bool changeBoxFirst;
    bool checkInBetween;
    bool changeBoxAfter;
    bool restartNote;
};

class RestartNoteTest : public ConfiguratorTest, public testing::WithParamInterface<RestartCase> {};

// A save may ask for a restart only when the hardware changed, and a check or an option change
// made in between must not hide such a change.
TEST_P(RestartNoteTest, SaveShowsTheRestartNoteOnlyAfterAHardwareChange) {
    const RestartCase &c = GetParam();
    auto configurator = started(isaEdition());
    if (c.changeBoxFirst) {
        configurator->controls().options[0] = !configurator->controls().options[0];
    }
    if (c.changeWindow) {
        // Row 27 is segment 0xE000 with offset 0xC000; the segment is read back at the end of the
        // test.
        configurator->controls().memoryWindow = 3 * 7 + 6;  // 0xEC000
    }
    if (c.checkInBetween) {
        configurator->checkFromMenu();
    }
    if (c.changeBoxAfter) {
        configurator->controls().options[3] = !configurator->controls().options[3];
    }
    // An answer queued without a box to take it would be left over and fail expectScriptUsed().
    if (c.restartNote) {
        ui_.answer(Answer::Ok);
    }
    ASSERT_TRUE(configurator->SaveConfiguration());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), c.restartNote ? std::vector<std::string>{"Restart KOVA Service"}
                                            : std::vector<std::string>{});
    EXPECT_EQ(configurator->changeState(), ChangeState::Unchanged);
    EXPECT_EQ(value(0, settings::regvalue::kWindowSegment), c.changeWindow ? 0xE000u : 0xD000u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartNoteTest,
    testing::Values(RestartCase{"WindowOnly", true, false, false, false, true},
                    RestartCase{"CheckBoxOnly", false, true, false, false, false},
                    RestartCase{"WindowCheckThenBox", true, false, true, true, true}),
    [](const testing::TestParamInfo<RestartCase> &info) { return info.param.name; });

// 5000 is above the maximum of 4000. Yes asks to save, the save finds the error and asks again,
// and No there stops both the save and the quit, so the file still holds 1000.
TEST_F(ConfiguratorTest, QuitWithAnInvalidRecordAndSaveDeclinedKeepsRunning) {
    auto configurator = started(isaEdition());
    configurator->selectValueRow(rowOf(bscparam::kMaxDataFrameSize));
    configurator->editValue("5000");
    ui_.answer(Answer::Yes).answer(Answer::No);
    EXPECT_FALSE(configurator->quit());
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), (std::vector<std::string>{"Quit TREVAN", "Configuration Errors"}));
    EXPECT_EQ(ui_.boxes()[1].defaultAnswer(), Answer::No);
    EXPECT_EQ(fileRecord(0).get(bscparam::kMaxDataFrameSize), 1000);

    ui_.clearRecords();
    // The edit is still unsaved, so each further quit() asks again: Cancel keeps the program
    // running, and No ends it without saving.
    ui_.answer(Answer::Cancel);
    EXPECT_FALSE(configurator->quit());
    ui_.answer(Answer::No);
    EXPECT_TRUE(configurator->quit());
    expectScriptUsed();
}

// The first quit, before help was shown, must leave no help event. After showHelp(1) the next one
// adds a closing event, the entry whose last field is true.
TEST_F(ConfiguratorTest, QuitAfterHelpClosesTheHelpViewer) {
    auto configurator = started(isaEdition());
    EXPECT_TRUE(configurator->quit());
    EXPECT_TRUE(ui_.help().empty());
    configurator->showHelp(1);
    EXPECT_TRUE(configurator->quit());
    EXPECT_EQ(ui_.help(),
              (std::vector<ui::HelpEvent>{{"trevan.hlp", 1, false}, {"trevan.hlp", 0, true}}));
}

TEST_F(ConfiguratorTest, CheckOfAValidRecordListsOneLine) {
    auto configurator = started(isaEdition());
    EXPECT_FALSE(configurator->checkListOpen());
    configurator->checkFromMenu();
    EXPECT_TRUE(configurator->checkListOpen());
    EXPECT_EQ(configurator->checkMessages(),
              std::vector<std::string>{"All configuration entries are valid."});
    configurator->checkFromMenu();  // the check clears the list first
    EXPECT_EQ(configurator->checkMessages().size(), 1u);
}

// The text form takes its hardware lines from the controls, so a window not yet saved appears in
// it: row 8 is segment 0xC000 plus offset 0x2000. The option and value lines come from the record,
// which is still at its defaults.
TEST_F(ConfiguratorTest, TextFormWritesTheRecordAsHeldAndTheWindowsHardware) {
    auto configurator = started(isaEdition());
    configurator->controls().memoryWindow = 1 * 7 + 1;  // 0xC2000, not read into the record
    const std::string path = (root_ / "config.txt").string();
    ui_.answerSaveFile(path);
    configurator->writeTextForm();
    expectScriptUsed();
    ASSERT_EQ(ui_.saveFileRequests().size(), 1u);
    EXPECT_EQ(ui_.saveFileRequests()[0].title, "Save Configuration in Text Form...");
    EXPECT_EQ(ui_.saveFileRequests()[0].fileName, "config.txt");
    EXPECT_EQ(readFile(path), protocol::WriteConfigurationText(
                                  protocol::BscConfig::defaults(), 0,
                                  protocol::IsaHardwareText{"0x360", "0xC000", "0x2000"}));

    // The folder does not exist, so the file cannot be opened. The single caption at the end also
    // shows that the first, successful write brought up no box.
    ui_.answerSaveFile((root_ / "no-folder" / "config.txt").string()).answer(Answer::Ok);
    configurator->writeTextForm();
    expectScriptUsed();
    EXPECT_EQ(ui_.captions(), std::vector<std::string>{"File Open Error"});
}

}  // namespace
}  // namespace kova::trevan
