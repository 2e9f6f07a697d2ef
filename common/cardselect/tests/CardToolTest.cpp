// The card tool's start-up when the library cannot open the driver: the tester and the
// receiver name the driver, choose and register no card, and have nothing to end.
#include "common/cardselect/CardTool.h"

#include <gtest/gtest.h>

#include "common/cardselect/DriverUnavailable.h"
#include "common/cardselect/ToolSettings.h"
#include "common/cardselect/tests/FakeToolCards.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"

namespace kova::cardselect {
namespace {

using testing::FakeToolCards;

class CardToolTest : public ::testing::TestWithParam<const ToolIdentity *> {
  protected:
    testsupport::TempRoot root;
    FakeToolCards cards;
    ui::ScriptedUi ui;
};

TEST_P(CardToolTest, ADriverThatCannotBeOpenedIsNamedAndNoCardIsTaken) {
    const ToolIdentity &identity = *GetParam();
    // Asked for the card at start-up, the tool would otherwise open the dialog first.
    ToolSettings(identity.iniFile).writeAskForCardOnStartup(true);
    cards.setupResult = 0;
    ui.answer(ui::Answer::Ok);
    CardTool tool(identity, cards, ui);

    EXPECT_EQ(tool.start("-1"), CardSession::StartUp::DriverUnavailable);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "Initialization Failure");
    EXPECT_EQ(ui.boxes()[0].text,
              "The KOVA driver could not be opened! It may not be installed properly, or it "
              "couldn't start.");
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Stop);
    EXPECT_TRUE(ui.cardSelections().empty());
    tool.end();
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"setup"}));
    EXPECT_TRUE(ui.problems().empty());
    EXPECT_EQ(ui.unusedAnswers(), 0u);
}

TEST_P(CardToolTest, WithTheDriverTheCardIsRegisteredAndEndedOnce) {
    cards.setupResult = 1;
    CardTool tool(*GetParam(), cards, ui);
    EXPECT_EQ(tool.start("-4"), CardSession::StartUp::Registered);
    EXPECT_TRUE(ui.boxes().empty());
    tool.end();
    tool.end();
    EXPECT_EQ(cards.calls,
              (std::vector<std::string>{"setup", "register 4", "deregister 4", "cleanup"}));
}

INSTANTIATE_TEST_SUITE_P(Tools, CardToolTest, ::testing::Values(&solkaIdentity(), &druveIdentity()),
                         [](const auto &info) { return info.param->programName; });

}  // namespace
}  // namespace kova::cardselect
