// The monitor's core on the real library, driver and machine: two T380 cards joined by a line,
// configured with kovasetup and loaded with galvor380. The tester writes on one card; the
// monitor's Operational Statistics and Link Status views show what the firmware of each card
// counted, FLUSH resets the counters at the next tick, and the values stay when kovad goes away.
// The program itself refuses to run without a window.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/cardselect/VexaToolCards.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/OperationalStats.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"
#include "tools/pello/Monitor.h"
#include "tools/pello/tests/FakeMonitorParts.h"
#include "tools/solka/Tester.h"

namespace kova {
namespace {

using protocol::FrameType;
using testsupport::RunResult;

// Polls the monitor until the condition holds, for at most ten seconds.
bool pollUntil(pello::Monitor &monitor, const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        monitor.engine().pollNow();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string value(pello::Monitor &monitor, uint16_t view, std::size_t index) {
    return monitor.views().find(view)->values().at(index);
}

TEST(PelloProcess, TheViewsShowWhatTheFirmwareCountedAndFlushResetsAtTheNextTick) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(root, testsupport::kLinkedT380Pair);
    ::setenv("KOVA_UI", "none", 1);
    ASSERT_EQ(testsupport::startLinkedPair(root, machine, KOVA_FIRMWARE_DIR), "");

    RunResult windowless = testsupport::run("pello", {"-1"});
    EXPECT_EQ(windowless.exitCode, 2);
    EXPECT_NE(windowless.err.find("needs a window"), std::string::npos) << windowless.err;

    cardselect::VexaToolCards cards;
    ui::ScriptedUi ui;
    pello::testing::FakeTrace trace;
    pello::testing::FakeTimer timer;
    pello::Monitor sending(cards, trace, timer, ui);
    sending.create(1, nullptr);
    ASSERT_EQ(sending.start("-0"), cardselect::CardSession::StartUp::Registered);
    pello::Monitor receiving(cards, trace, timer, ui);
    receiving.create(1, nullptr);
    ASSERT_EQ(receiving.start("-1"), cardselect::CardSession::StartUp::Registered);
    for (pello::Monitor *m : {&sending, &receiving}) {
        m->openView(pello::viewid::kOperationalStats);
        m->openView(pello::viewid::kLinkStatus);
    }
    const std::size_t etxSent = protocol::sentCounterIndex(FrameType::Etx);
    const std::size_t etxReceived = protocol::receivedCounterIndex(FrameType::Etx);
    const std::size_t queuedForReception = protocol::linkstatuspos::kFramesQueuedForReception;
    receiving.engine().pollNow();
    const std::string receivedBefore =
        value(receiving, pello::viewid::kOperationalStats, etxReceived);

    solka::Tester sender(cards, ui);
    ASSERT_EQ(sender.start("-0"), cardselect::CardSession::StartUp::Registered);
    sender.write(solka::WriteOptions{"00", false, protocol::TextEnd::Etx}, "C1 C2 C3");
    ASSERT_EQ(sender.resultLine(), "Return code: 0x00 - The action was performed successfully");

    // The text lies unread on the receiving card: one frame queued, one ETX counted there,
    // one ETX counted as sent at the other end. Each view reads its record with a request of
    // its own, so the frame may arrive between the two readings of one tick: wait for both.
    EXPECT_TRUE(pollUntil(receiving, [&] {
        return value(receiving, pello::viewid::kLinkStatus, queuedForReception) == "1" &&
               value(receiving, pello::viewid::kOperationalStats, etxReceived) != "0";
    })) << value(receiving, pello::viewid::kLinkStatus, queuedForReception);
    EXPECT_EQ(receivedBefore, "0");
    EXPECT_EQ(value(receiving, pello::viewid::kOperationalStats, etxReceived), "1");
    EXPECT_TRUE(pollUntil(sending, [&] {
        return value(sending, pello::viewid::kOperationalStats, etxSent) == "1";
    })) << value(sending, pello::viewid::kOperationalStats, etxSent);

    // FLUSH: nothing changes on screen until the next tick, which shows the reset counters.
    pello::View &stats = *receiving.views().find(pello::viewid::kOperationalStats);
    stats.flush(receiving);
    EXPECT_EQ(value(receiving, pello::viewid::kOperationalStats, etxReceived), "1");
    receiving.engine().pollNow();
    EXPECT_EQ(value(receiving, pello::viewid::kOperationalStats, etxReceived), "0");
    EXPECT_EQ(value(receiving, pello::viewid::kOperationalStats,
                    protocol::opstat::kReceivedFramesProcessed),
              "0");

    // kovad goes away while the views are open: the commands fail, the values stay.
    receiving.engine().pollNow();
    const std::vector<std::string> shown = stats.values();
    const std::string state = value(receiving, pello::viewid::kLinkStatus, 0);
    machine.killDriver();
    receiving.engine().pollNow();
    EXPECT_NE(receiving.block().returnCode(), 0);
    EXPECT_EQ(stats.values(), shown);
    EXPECT_EQ(value(receiving, pello::viewid::kLinkStatus, 0), state);

    cards.deregisterCard(0);  // the tester's card; the monitors end the library's use
    sending.shutdown();
    receiving.shutdown();
    ::unsetenv("KOVA_UI");
}

}  // namespace
}  // namespace kova
