/*
 * Builds a Monitor from fake cards, trace, timer and boxes and takes it through create and start,
 * so that a test begins with card 2 registered and can go straight to opening views and polling.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/cardselect/tests/FakeToolCards.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"
#include "tools/pello/Monitor.h"
#include "tools/pello/tests/FakeMonitorParts.h"

// A monitor started on card 2 of a fake library, in a private root.
namespace kova::pello::testing {

using cardselect::testing::FakeToolCards;
using cardselect::testing::Reply;

class MonitorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        monitor.create(kOwner, nullptr);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an
        // unregistered card.
        ASSERT_EQ(monitor.start("-2"), cardselect::CardSession::StartUp::Registered);
    }

    std::vector<uint8_t> commandsSent() const {
        std::vector<uint8_t> codes;
        for (const auto &block : cards.sent) {
            codes.push_back(block.command());
        }
        return codes;
    }

    // The id must be that of a view, since the found pointer is dereferenced at once.
    View &open(uint16_t id) {
        monitor.openView(id);
        return *monitor.views().find(id);
    }

    static constexpr uint32_t kOwner = 77;

    testsupport::TempRoot root;
    FakeToolCards cards;
    FakeTrace trace;
    FakeTimer timer;
    ui::ScriptedUi ui;
    Monitor monitor{cards, trace, timer, ui};
};

}  // namespace kova::pello::testing
