// trevan and trevan440 run without a window (KOVA_UI=none), and the records they save read by
// kovasetup and the other way round.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/protocol/BscConfig.h"
#include "common/protocol/BscConfigText.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/Configurator.h"

namespace kova::trevan {
namespace {

namespace fs = std::filesystem;
namespace kini = settings::kovaini;
namespace bscparam = protocol::bscparam;
using testsupport::run;
using testsupport::RunResult;

// Each test gets its own root with a default directory for the configuration files. KOVA_UI is set
// in the test process because the programs started by run inherit it; TearDown removes it so that
// later tests in the same process don't run with it.
class TrevanProcessTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KOVA_UI", "none", 1);
        fs::create_directories(root_ / "cfg");
        ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                      (root_ / "cfg").string()));
    }
    void TearDown() override { ::unsetenv("KOVA_UI"); }

    testsupport::TempRoot root_;
};

// Without a window the messages go to the error output, one line each: first the registration,
// then the new card 0. Only the start of the first line is compared.
TEST_F(TrevanProcessTest, FirstStartWithoutAWindowRegistersSavesAndQuits) {
    const RunResult r = run("trevan", {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = testsupport::linesOf(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("KOVA Service Registered: ", 0), 0u);
    EXPECT_EQ(lines[1],
              "New Configuration: A new configuration entry was created for the "
              "default card 0");
    // kovasetup reads what trevan saved.
    const RunResult shown = run("kovasetup", {"show", "0"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The expected text is built from the protocol defaults, not from a stored sample, so it
    // follows a change of the defaults. The three hardware values are the ones a new ISA card
    // gets.
    EXPECT_EQ(shown.out, protocol::WriteConfigurationText(
                             protocol::BscConfig::defaults(), 0,
                             protocol::IsaHardwareText{"0x360", "0xD000", "0x0000"}));
}

// Card 0 is first made a T440 record. trevan must then exit with 1 and leave the record alone: the
// type stays 440 and no window_segment value appears beside it.
TEST_F(TrevanProcessTest, CardZeroOfTheOtherFamilyIsNotTakenOverWithoutAWindow) {
    ASSERT_EQ(run("kovasetup", {"t440", "0", "--bus", "2", "--slot", "11"}).exitCode, 0);
    const RunResult r = run("trevan", {});
    EXPECT_EQ(r.exitCode, 1);
    platform::Registry registry;
    EXPECT_EQ(settings::CardParameters(registry, 0).ReadCardParameter("HardWareType"), 440u);
    EXPECT_FALSE(registry.readValue(settings::cardKey(0), "window_segment").ok());
}

// Card 3 is saved with two parameters that differ from the defaults, so a load that fell back to
// the defaults would be noticed.
TEST_F(TrevanProcessTest, RecordSavedByKovasetupLoadsUnchangedInTheConfigurator) {
    ASSERT_EQ(run("kovasetup",
                  {"isa", "3", "--io-port", "0x280", "--window-segment", "0xC000",
                   "--window-offset", "0xA000", "--set", "TTD_retries=7", "--set", "auto_open=0"})
                  .exitCode,
              0);
    platform::Registry registry;
    ui::ScriptedUi ui;
    ui.answer(ui::Answer::Ok).answer(ui::Answer::Ok);  // registration, card 0 new
    Configurator configurator(isaEdition(), registry, ui);
    ASSERT_TRUE(configurator.startUp());
    // The answer has to be queued before SelectCardAndLoad, which asks for the card while it runs.
    ui.answerCardSelection(ui::CardSelection{true, 3});
    configurator.SelectCardAndLoad();
    EXPECT_TRUE(ui.problems().empty());
    ASSERT_EQ(configurator.currentCard(), 3u);
    protocol::BscConfig saved;
    ASSERT_TRUE(settings::loadBscConfigFile(kini::readConfigFileName(3), saved));
    EXPECT_EQ(configurator.record(), saved);
    EXPECT_EQ(configurator.record().get(bscparam::kTtdRetries), 7);
    EXPECT_EQ(configurator.record().get(bscparam::kAutoOpen), 0);
    // The selection holds list indices, not addresses: 3 stands for port 0x280, 1 for segment
    // 0xC000 and 5 for offset 0xA000. The window control joins the last two in one number, segment
    // index times 7 plus offset index, here 1 * 7 + 5 = 12.
    EXPECT_EQ(configurator.hardware(), settings::CardHardware(settings::IsaSelection{3, 1, 5}));
    EXPECT_EQ(configurator.controls().memoryWindow, 1 * 7 + 5);
    EXPECT_FALSE(configurator.controls().options[5]);  // Auto-open
    // Saved again unchanged, kovasetup shows the same text as before.
    const std::string before = run("kovasetup", {"show", "3"}).out;
    // Nothing was changed after loading, so saving must write back the same record. Comparing
    // kovasetup's text before and after covers the hardware values as well as the parameters.
    ASSERT_TRUE(configurator.SaveConfiguration());
    EXPECT_EQ(run("kovasetup", {"show", "3"}).out, before);
}

constexpr const char *kT440Machine = R"([machine]
pci_buses = 3

[card.p]
model = T440
bus = 2
slot = 11
cpus = 2
)";

// The simulated machine runs on the fixture's root, where trevan440 can reach it. With no window
// nobody picks a card from the list, so the new entry is saved without a location.
TEST_F(TrevanProcessTest, T440EditionWithoutAWindowAsksConf440AndLeavesNoServiceBehind) {
    testsupport::RunningSystem system(root_, kT440Machine);
    const RunResult r = run("trevan440", {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A search that cannot reach the hardware bus reports Fatal Error, so its absence shows that
    // conf440 got its answer.
    EXPECT_EQ(r.err.find("Fatal Error"), std::string::npos) << r.err;
    platform::Registry registry;
    EXPECT_FALSE(registry.openKey(std::string(platform::kServicesKey) + "\\Conf440").ok());
    // The new entry's location is not chosen yet: bus 0, slot 0, CPU A, without HardWareType.
    const settings::CardParameters card(registry, 0);
    EXPECT_EQ(card.ReadCardParameter("SlotNumber"), 0u);
    EXPECT_FALSE(registry.readValue(settings::cardKey(0), "HardWareType").ok());
    EXPECT_EQ(testsupport::readFile(kini::readConfigFileName(0)).size(), protocol::kBscConfigSize);
}

}  // namespace
}  // namespace kova::trevan
