// The T440 card search as the configurator runs it on a machine: kovasim with T440 cards, and
// the real conf440 installed, started, asked, stopped and removed through the service manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/ServiceManager.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/Configurator.h"
#include "tools/trevan/FindPciCards.h"

namespace kova::trevan {
namespace {

namespace fs = std::filesystem;
namespace kini = settings::kovaini;

// Card p is written first but sits on the higher bus, so the expected list shows bus order, not
// file order. With two CPUs it gives two lines, A and B, while q gives one. The nic and the T380
// must not be listed. Bus 1 exists but has no device here, so the search has to pass over it to
// reach bus 2.
constexpr const char *kMachine = R"([machine]
pci_buses = 3

[card.p]
model = T440
bus = 2
slot = 11
cpus = 2

[card.q]
model = T440
bus = 0
slot = 5
cpus = 1

[device.nic]
bus = 0
slot = 3
vendor = 0x8086
device = 0x100E

[card.a]
model = T380
io_port = 0x360
window = 0xD0000
)";

// Follows the cards from the search into the configurator's list, and then the chosen line into
// the registry record of card 0.
TEST(Conf440ProcessTest, ListsTheMachinesT440CardsAndLeavesNoServiceBehind) {
    testsupport::TempRoot root;
    testsupport::RunningSystem system(root, kMachine);
    platform::Registry registry;
    // Registering the service beforehand leaves startUp one box to show, the one for the new card
    // 0, so a single scripted Ok is enough.
    ASSERT_TRUE(settings::RegisterKovaService(registry));
    fs::create_directories(root / "cfg");
    ASSERT_TRUE(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                  (root / "cfg").string()));

    ui::ScriptedUi ui;
    ui.answer(ui::Answer::Ok);
    Configurator configurator(t440Edition(), registry, ui);
    ASSERT_TRUE(configurator.startUp());
    // Drops the start-up box, so that a box found below can only come from the search.
    ui.clearRecords();

    configurator.FillFoundCardList(FindPciCards(ui, systemPciCardFinder()));
    EXPECT_TRUE(ui.boxes().empty())
        << ui.boxes().front().caption << ": " << ui.boxes().front().text;
    ASSERT_EQ(configurator.foundCardLines(),
              (std::vector<std::string>{"  0               5              A",
                                        "  2              11              A",
                                        "  2              11              B"}));

    // The index counts from 0: 2 is the third line, bus 2, slot 11, CPU B, and B is saved as CPU
    // 1.
    configurator.selectFoundCard(2);
    ASSERT_TRUE(configurator.SetCardLocation());
    const settings::CardParameters card(registry, 0);
    EXPECT_EQ(card.ReadCardParameter("BusNumber"), 2u);
    EXPECT_EQ(card.ReadCardParameter("SlotNumber"), 11u);
    EXPECT_EQ(card.ReadCardParameter("CPU"), 1u);
    EXPECT_EQ(card.ReadCardParameter("HardWareType"), 440u);

    // The helper is stopped and removed: no service key, no device socket, no pid file.
    EXPECT_FALSE(registry.openKey(std::string(platform::kServicesKey) + "\\Conf440").ok());
    EXPECT_FALSE(fs::exists(platform::paths::deviceSocket("CONF440")));
    EXPECT_FALSE(fs::exists(platform::paths::runDir() / "Conf440.pid"));
}

// A failed search has to clean up as well: after its one box the Conf440 service key must be gone,
// just as after a successful run.
TEST(Conf440ProcessTest, HelperThatCannotReachTheMachineIsToldAndListsNothing) {
    testsupport::TempRoot root;  // no kovasim: conf440 cannot open the hardware bus
    ui::ScriptedUi ui;
    ui.answer(ui::Answer::Ok);
    EXPECT_TRUE(FindPciCards(ui, systemPciCardFinder()).empty());
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Fatal Error"});
    platform::Registry registry;
    EXPECT_FALSE(registry.openKey(std::string(platform::kServicesKey) + "\\Conf440").ok());
}

}  // namespace
}  // namespace kova::trevan
