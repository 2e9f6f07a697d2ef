// The mailbox exchange VEXAControl in driver mode, against a fake driver whose firmware the
// test plays.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/protocol/Commands.h"
#include "common/protocol/DriverRequests.h"
#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace kova::vexa::testing {
namespace {

using namespace protocol;
using ::testing::ElementsAre;

class VexaControl : public LibraryTest {
  protected:
    VexaControl() {
        EXPECT_EQ(VEXASetup(), 1);
        driver_->log.clear();
    }

    // A firmware that answers every command with a return code and reply data.
    void firmwareAnswers(uint8_t returnCode, std::vector<uint8_t> data) {
        driver_->onFlagRaised = [returnCode, data](FakeDriver &d, uint8_t card) {
            d.answer(card, returnCode, data);
        };
    }

    // A firmware that never clears the flag while time passes: each poll moves the clock.
    void firmwareSilent(platform::ManualClock &clock, uint32_t msPerPoll) {
        driver_->onFlagPoll = [&clock, msPerPoll](FakeDriver &, uint8_t) {
            clock.advance(msPerPoll);
        };
    }

    std::vector<uint32_t> codes() {
        std::vector<uint32_t> out;
        for (const auto &r : driver_->log) {
            out.push_back(r.code);
        }
        return out;
    }
};

TEST_F(VexaControl, ExchangeWritesBlockRaisesFlagAndReadsTheReply) {
    firmwareAnswers(0, {0x11, 0x22, 0x33});
    auto block = commandBlock(command::kLinkStatus, 2, 0xAB);
    block[VEXA_BLOCK_STATION] = 9;
    EXPECT_EQ(VEXAControl(block.data(), 1), 0);
    // One block write of length + 15 bytes at 0xF001, the flag, the polls, two block reads.
    auto writes = driver_->requests(IOCTL_KOVA_WRITE_BLOCK);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, 0xF001u);
    EXPECT_EQ(writes[0].count, 17u);
    EXPECT_EQ(writes[0].card, 1);
    EXPECT_EQ(driver_->memory[1][0xF001 + VEXA_BLOCK_STATION], 9);
    auto reads = driver_->requests(IOCTL_KOVA_READ_BLOCK);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].offset, 0xF001u);
    EXPECT_EQ(reads[0].count, 15u);
    EXPECT_EQ(reads[1].offset, 0xF010u);
    EXPECT_EQ(reads[1].count, 3u);
    // A reply of length 3 fills bytes 15 to 17; the firmware's header reaches the caller.
    EXPECT_EQ(block[VEXA_BLOCK_LENGTH], 3);
    EXPECT_EQ(block[15], 0x11);
    EXPECT_EQ(block[16], 0x22);
    EXPECT_EQ(block[17], 0x33);
    EXPECT_EQ(block[18], 0xAB);  // past the reply, the caller's bytes stay
}

TEST_F(VexaControl, FlagIsWrittenOnceAndPolledUntilCleared) {
    int polls = 0;
    driver_->onFlagPoll = [&polls](FakeDriver &d, uint8_t card) {
        if (++polls == 5) {
            d.answer(card, 0, {});
        }
    };
    auto block = commandBlock(command::kLinkStatus, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    auto flagWrites = driver_->requests(IOCTL_KOVA_WRITE_BYTE);
    ASSERT_EQ(flagWrites.size(), 1u);
    EXPECT_EQ(flagWrites[0].offset, 0xF000u);
    EXPECT_EQ(flagWrites[0].value, 1);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_READ_BYTE).size(), 5u);
}

TEST_F(VexaControl, LengthZeroWritesAndReadsFifteenBytesAndTracesNoData) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    firmwareAnswers(0, {});
    auto block = commandBlock(command::kLinkStatus, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_WRITE_BLOCK)[0].count, 15u);
    auto reads = driver_->requests(IOCTL_KOVA_READ_BLOCK);
    ASSERT_EQ(reads.size(), 2u);  // the data read is sent even for no data
    EXPECT_EQ(reads[0].count, 15u);
    EXPECT_EQ(reads[1].count, 0u);
    EXPECT_THAT(traceSnapshot().lines, ElementsAre("Trace Initiated...", "Card 0  0x06 LINK_STATUS",
                                                   "   KOVA Return Code: 0x00"));
}

TEST_F(VexaControl, Length4000IsSentWhole) {
    firmwareAnswers(0, {});
    auto block = commandBlock(command::kBscWrite, 4000, 0x5A);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    auto writes = driver_->requests(IOCTL_KOVA_WRITE_BLOCK);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].count, 4015u);
    EXPECT_EQ(driver_->memory[0][0xF010 + 3999], 0x5A);
}

TEST_F(VexaControl, Length4001ReturnsThreeAndLeavesTheCardUntouched) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    auto block = commandBlock(command::kBscWrite, 4001, 0x5A);
    auto expected = block;
    expected[VEXA_BLOCK_RETURN_CODE] = VEXA_RC_TOO_LONG;
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TOO_LONG);
    EXPECT_TRUE(driver_->log.empty());
    EXPECT_EQ(block, expected);
    EXPECT_EQ(traceSnapshot().lines.back(), "   VEXA Return Code: 0x03  Data[0] = 0x5a");
}

// A reply whose length is above 4000 would run past the caller's block. It is not copied at
// all: the caller's block keeps what it held, return_code becomes the library's "too long"
// code 3, and the trace shows it with the library's label.
TEST_F(VexaControl, ReplyLongerThanTheDataAreaIsNotCopied) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    driver_->onFlagRaised = [](FakeDriver &d, uint8_t card) {
        std::lock_guard lock(d.lock);
        d.memory[card][0xF002] = 0xA1;  // length 4001
        d.memory[card][0xF003] = 0x0F;
        d.memory[card][0xF004] = 0;
        d.memory[card][0xF000] = 0;
    };
    auto block = commandBlock(command::kBscRead, 0, 0xEE);
    auto expected = block;
    expected[VEXA_BLOCK_RETURN_CODE] = VEXA_RC_TOO_LONG;
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TOO_LONG);
    EXPECT_EQ(block, expected);
    EXPECT_EQ(driver_->requests(IOCTL_KOVA_READ_BLOCK).size(), 1u);  // the header only
    EXPECT_EQ(traceSnapshot().lines.back(), "   VEXA Return Code: 0x03");
}

TEST_F(VexaControl, ReplyOfExactly4000IsCopied) {
    firmwareAnswers(0, std::vector<uint8_t>(4000, 0x77));
    auto block = commandBlock(command::kBscRead, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    EXPECT_EQ(block[VEXA_BLOCK_MAX_SIZE - 1], 0x77);
}

TEST_F(VexaControl, CommandTraceLinesAndStatusLines) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    firmwareAnswers(0x04, {0x42});
    struct Case {
        uint8_t command;
        int card;
        const char *line;
    };
    for (Case c :
         {Case{0x15, 0, "Card 0  0x15 0x15"}, Case{0x23, 12, "Card12  0x23 LIST_STATIONS"},
          Case{0x12, 3, "Card 3  0x12 READ_CODE_VERSION"}, Case{0x1f, 1, "Card 1  0x1f 0x1f"}}) {
        auto block = commandBlock(c.command, 0);
        EXPECT_EQ(VEXAControl(block.data(), c.card), 0x04);
        auto snap = traceSnapshot();
        ASSERT_GE(snap.lines.size(), 2u);
        EXPECT_EQ(snap.lines[snap.lines.size() - 2], c.line);
        EXPECT_EQ(snap.lines.back(), "   KOVA Return Code: 0x04  Data[0] = 0x42");
        EXPECT_EQ(snap.firstStatus, c.line);
        EXPECT_EQ(hook_.windows[0]->firstStatus, c.line);
    }
    EXPECT_EQ(hook_.windows[0]->secondStatus, "VEXAControl calls: 4");
}

TEST_F(VexaControl, UnknownCommandIsTracedAndStillSent) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    firmwareAnswers(0xFF, {});
    auto known = commandBlock(command::kLinkStatus, 0);
    VEXAControl(known.data(), 0);
    auto block = commandBlock(0x26, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), 0xFF);
    EXPECT_EQ(driver_->memory[0][0xF001], 0x26);
    auto snap = traceSnapshot();
    EXPECT_EQ(snap.lines[snap.lines.size() - 2], "UNKNOWN COMMAND!");
    EXPECT_EQ(snap.firstStatus, "Card 0  0x06 LINK_STATUS");  // kept
    EXPECT_EQ(snap.secondStatus, "VEXAControl calls: 2");
}

TEST_F(VexaControl, EveryCallCountsTracedOrNot) {
    firmwareAnswers(0, {});
    auto block = commandBlock(command::kLinkStatus, 0);
    VEXAControl(block.data(), 0);
    auto tooLong = commandBlock(command::kLinkStatus, 5000);
    VEXAControl(tooLong.data(), 0);
    EXPECT_EQ(traceSnapshot().callCounter, 2u);
    EXPECT_TRUE(traceSnapshot().lines.empty());  // no trace registered: nothing listed
    EXPECT_EQ(debugLines().back(), "VEXAControl(): cardnumber : 0");
}

TEST_F(VexaControl, SilentFirmwareTimesOutAfterTheTimeoutAndShowsTheBoxOnlyWhileTraced) {
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    firmwareSilent(clock, 250);
    installHook();

    auto block = commandBlock(command::kLinkStatus, 1, 0x31);
    auto expected = block;
    expected[VEXA_BLOCK_RETURN_CODE] = VEXA_RC_TIMEOUT;
    EXPECT_EQ(VEXAControl(block.data(), 7), VEXA_RC_TIMEOUT);
    EXPECT_GT(clock.tickCount() - 1000, 10000u);
    EXPECT_LE(clock.tickCount() - 1000, 10250u);
    EXPECT_EQ(block, expected);                                     // only return_code changed
    EXPECT_TRUE(hook_.boxes.empty());                               // no trace registered: no box
    EXPECT_TRUE(driver_->requests(IOCTL_KOVA_READ_BLOCK).empty());  // the card is not read

    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    EXPECT_EQ(VEXAControl(block.data(), 7), VEXA_RC_TIMEOUT);
    EXPECT_THAT(hook_.boxes, ElementsAre("VEXA Hardware Timeout Error|Card 7 is not responding!  "
                                         "This may cause instability in calling applications."));
    EXPECT_EQ(traceSnapshot().lines.back(), "   KOVA Return Code: 0x0a  Data[0] = 0x31");
}

TEST_F(VexaControl, TimeoutWithoutWindowHookShowsNothing) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    firmwareSilent(clock, 1000);
    // Registered, but no window system: the window failed and there is no box to show.
    EXPECT_EQ(VEXARegisterDebug(1, nullptr, 0), 0);
    auto block = commandBlock(command::kLinkStatus, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_TRUE(hook_.boxes.empty());
}

// The wait compares elapsed ticks, so it is as long across the tick count's wrap as anywhere.
TEST_F(VexaControl, WaitIsSafeAcrossTheTickCountWrap) {
    for (uint32_t start : {0xFFFFFF00u, 0xFFFFD8F0u, 0u}) {
        platform::ManualClock clock(start);
        platform::ScopedClock scoped(clock);
        // A firmware that answers on the third poll, a millisecond apart.
        int polls = 0;
        driver_->onFlagPoll = [&](FakeDriver &d, uint8_t card) {
            clock.advance(1);
            if (++polls == 3) {
                d.answer(card, 0, {});
            }
        };
        auto block = commandBlock(command::kLinkStatus, 0);
        EXPECT_EQ(VEXAControl(block.data(), 0), 0) << std::hex << start;
        EXPECT_EQ(polls, 3);

        // A silent firmware: the wait ends after the timeout, not at once and not never.
        firmwareSilent(clock, 100);
        const uint32_t t0 = clock.tickCount();
        EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
        EXPECT_GT(static_cast<uint32_t>(clock.tickCount() - t0), 10000u) << std::hex << start;
        EXPECT_LE(static_cast<uint32_t>(clock.tickCount() - t0), 10100u) << std::hex << start;
    }
}

class ControlMutexHolder {
  public:
    ControlMutexHolder() {
        thread_ = std::thread([this] {
            auto mutex = platform::NamedMutex::open("ZEPH32zephcontrolmutex");
            ASSERT_TRUE(mutex.ok());
            ASSERT_EQ(mutex->wait(0), platform::WaitResult::Acquired);
            std::unique_lock lock(m_);
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return done_; });
            mutex->release();
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    ~ControlMutexHolder() {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, done_ = false;
    std::thread thread_;
};

TEST_F(VexaControl, HeldControlMutexGivesTenWithoutTouchingTheCard) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(1, nullptr, 0), 1);
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    ControlMutexHolder holder;
    auto block = commandBlock(command::kLinkStatus, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_GE(clock.tickCount(), 10000u);
    EXPECT_TRUE(driver_->log.empty());
    EXPECT_TRUE(hook_.boxes.empty());  // the box is for a silent card, not a busy mailbox
    EXPECT_EQ(traceSnapshot().lines.back(), "   KOVA Return Code: 0x0a");
}

// The driver going away during an exchange ends it at once with 10, whatever step it is in;
// the caller's block keeps its bytes and later calls fail without waiting.
TEST_F(VexaControl, DriverGoneMidExchangeGivesTenPromptly) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    struct Case {
        const char *name;
        std::function<void(FakeDriver &)> setup;
    };
    std::vector<Case> cases = {
        {"before the block", [](FakeDriver &d) { d.alive = false; }},
        {"while polling",
         [](FakeDriver &d) {
             d.onFlagPoll = [](FakeDriver &dd, uint8_t) {
                 std::lock_guard lock(dd.lock);
                 dd.alive = false;
             };
         }},
        {"reading the reply header",
         [](FakeDriver &d) {
             d.onFlagRaised = [](FakeDriver &dd, uint8_t card) {
                 dd.answer(card, 0, {1, 2});
                 std::lock_guard lock(dd.lock);
                 dd.requestsLeft = 1;  // the poll that reads 0
             };
         }},
        {"reading the reply data",
         [](FakeDriver &d) {
             d.onFlagRaised = [](FakeDriver &dd, uint8_t card) {
                 dd.answer(card, 0, {1, 2});
                 std::lock_guard lock(dd.lock);
                 dd.requestsLeft = 2;  // the poll and the header
             };
         }},
    };
    for (const Case &c : cases) {
        driver_->alive = true;
        driver_->requestsLeft = -1;
        driver_->onFlagPoll = nullptr;
        driver_->onFlagRaised = nullptr;
        ASSERT_GE(VEXASetup(), 1);
        c.setup(*driver_);
        auto block = commandBlock(command::kLinkStatus, 0, 0x66);
        auto expected = block;
        expected[VEXA_BLOCK_RETURN_CODE] = VEXA_RC_TIMEOUT;
        const uint32_t t0 = clock.tickCount();
        EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT) << c.name;
        EXPECT_EQ(block, expected) << c.name;
        EXPECT_EQ(clock.tickCount(), t0) << c.name;  // no wait for a driver that is gone
        EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT) << c.name;
    }
}

}  // namespace
}  // namespace kova::vexa::testing
