// Library load, VEXASetup and VEXACleanup, and the four registration calls in driver mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/protocol/DriverRequests.h"
#include "lib/Trace.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace kova::vexa::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using VexaSetup = LibraryTest;

TEST_F(VexaSetup, SetupTwiceOpensOnceAndAfterCleanupOpensAgain) {
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXASetup(), 2);
    EXPECT_EQ(driver_->opens, 1);
    EXPECT_EQ(VEXACleanup(), 1);
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(driver_->opens, 2);
}

TEST_F(VexaSetup, SetupWithoutDriverReturnsZeroAndLeavesItClosed) {
    driver_->serving = false;
    EXPECT_EQ(VEXASetup(), 0);
    // Nothing is open, so a request cannot be made: the registration is refused.
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_TRUE(driver_->log.empty());
    driver_->serving = true;
    EXPECT_EQ(VEXASetup(), 1);
}

TEST_F(VexaSetup, CleanupTwiceClosesTheHandleOnceAndStillReturnsOne) {
    ASSERT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXACleanup(), 1);
    EXPECT_EQ(VEXACleanup(), 1);
    // The handle is closed: requests fail, and a new set-up opens exactly one new handle.
    EXPECT_EQ(VEXAReadByte(0, 0), VEXA_READ_FAILED);
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(driver_->opens, 2);
}

TEST_F(VexaSetup, DebuggerLinesOfSetupCleanupAndRegistrationCalls) {
    VEXASetup();
    VEXARegisterCard(3);
    VEXADeregisterCard(3);
    VEXAPrepareForLoading(0x104);  // only the low 8 bits count: card 4
    VEXALoadComplete(4);
    VEXAReadByte(0, 0);  // the memory calls send none
    VEXAWriteByte(0, 0, 0);
    VEXAGetCards();
    VEXACleanup();
    EXPECT_THAT(debugLines(), ElementsAre("VEXASetup()", "VEXARegisterCard(): cardnumber : 3",
                                          "VEXADeregisterCard(): cardnumber : 3",
                                          "VEXAPrepareForLoading(): cardnumber : 4",
                                          "VEXALoadComplete(): cardnumber : 4", "VEXACleanup()"));
}

TEST_F(VexaSetup, RegistrationResultsFollowTheDriver) {
    ASSERT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXARegisterCard(2), VEXA_REGISTER_FIRST_USER);
    EXPECT_EQ(VEXARegisterCard(2), VEXA_REGISTER_FURTHER_USER);
    EXPECT_EQ(VEXAPrepareForLoading(2), VEXA_PREPARE_CARD_IN_USE);
    EXPECT_EQ(VEXADeregisterCard(2), VEXA_DEREGISTER_USERS_REMAIN);
    EXPECT_EQ(VEXADeregisterCard(2), VEXA_DEREGISTER_LAST_USER);
    EXPECT_EQ(VEXADeregisterCard(2), VEXA_DEREGISTER_REFUSED);
    EXPECT_EQ(VEXAPrepareForLoading(2), VEXA_PREPARE_PREPARED);
    EXPECT_EQ(VEXARegisterCard(2), VEXA_REGISTER_REFUSED);
    EXPECT_EQ(VEXALoadComplete(2), VEXA_LOAD_COMPLETE_ENDED);
    EXPECT_EQ(VEXALoadComplete(2), VEXA_LOAD_COMPLETE_REFUSED);
    // Each call is one 2-byte card request for the card passed.
    auto registers = driver_->requests(protocol::IOCTL_KOVA_REGISTER_CARD);
    ASSERT_EQ(registers.size(), 3u);
    EXPECT_EQ(registers[0].card, 2);
}

TEST_F(VexaSetup, RegisterTwiceDeregisterOnceTracesThreeLines) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0x4004), 1);
    ASSERT_EQ(VEXASetup(), 1);
    VEXARegisterCard(0);
    VEXARegisterCard(0);
    VEXADeregisterCard(0);
    EXPECT_THAT(traceSnapshot().lines,
                ElementsAre("Trace Initiated...", "Setup complete.",
                            "Card 0 registered: return code 2", "Card 0 registered: return code 1",
                            "Card 0 deregistration call: return code 01"));
}

TEST_F(VexaSetup, RefusedRegistrationIsNotTracedButTheOtherRefusalsAre) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0x4004), 1);
    ASSERT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXARegisterCard(16), 0);
    EXPECT_EQ(VEXADeregisterCard(16), 0);
    EXPECT_EQ(VEXAPrepareForLoading(16), 0);
    EXPECT_EQ(VEXALoadComplete(16), 0);
    EXPECT_THAT(traceSnapshot().lines, ElementsAre("Trace Initiated...", "Setup complete.",
                                                   "Card 16 deregistration call: return code 00",
                                                   "Card 16 load preparation call: return code 00",
                                                   "Card 16 load complete call: return code 00"));
}

// With the driver gone, each registration call gives its refusal result at once instead of
// a byte the driver never wrote; after the driver is back a new set-up opens it again.
TEST_F(VexaSetup, DriverGoneGivesRefusalsPromptlyAndSetupOpensItAgain) {
    ASSERT_EQ(VEXASetup(), 1);
    ASSERT_EQ(VEXARegisterCard(1), 2);
    driver_->alive = false;
    EXPECT_EQ(VEXARegisterCard(1), 0);
    EXPECT_EQ(VEXADeregisterCard(1), 0);
    EXPECT_EQ(VEXAPrepareForLoading(1), 0);
    EXPECT_EQ(VEXALoadComplete(1), 0);
    EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_REQUEST_FAILED);
    driver_->alive = true;
    // The failed transport closed the handle: set-up opens the driver again.
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_EQ(driver_->opens, 2);
    EXPECT_EQ(VEXARegisterCard(1), 1);
}

// kovad restarted while the handle was open: set-up notices the closed connection without a
// failed request first and opens the driver again, instead of answering "already set up";
// the card is registered anew (the driver gave back the old connection's registrations).
TEST_F(VexaSetup, SetupAfterTheDriverRestartedOpensItAgain) {
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    ASSERT_EQ(VEXARegisterCard(1), VEXA_REGISTER_FIRST_USER);
    driver_->restart();
    EXPECT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    EXPECT_EQ(driver_->opens, 2);
    EXPECT_EQ(VEXARegisterCard(1), VEXA_REGISTER_FIRST_USER);
    // The new connection is healthy: a further set-up opens nothing.
    EXPECT_EQ(VEXASetup(), VEXA_SETUP_ALREADY);
    EXPECT_EQ(driver_->opens, 2);
}

TEST_F(VexaSetup, RefusedRequestGivesTheRefusalResult) {
    ASSERT_EQ(VEXASetup(), 1);
    driver_->refuse[protocol::IOCTL_KOVA_PREPARE_FOR_LOADING] = 87;
    EXPECT_EQ(VEXAPrepareForLoading(0), 0);
    // A refused request leaves the handle open.
    EXPECT_EQ(VEXASetup(), 2);
}

// A thread that holds one of the library's named mutexes, as another process would.
class MutexHolder {
  public:
    explicit MutexHolder(const char *name) {
        thread_ = std::thread([this, name] {
            auto mutex = platform::NamedMutex::open(name);
            ASSERT_TRUE(mutex.ok());
            ASSERT_EQ(mutex->wait(0), platform::WaitResult::Acquired);
            {
                std::unique_lock lock(m_);
                held_ = true;
                cv_.notify_all();
                cv_.wait(lock, [this] { return done_; });
            }
            mutex->release();
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    ~MutexHolder() {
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

TEST_F(VexaSetup, TimeoutFromKovaIniBoundsTheCardOperationWait) {
    writeKovaIni("[VEXA]\nKOVA_timeout_in_seconds=3\n");
    reload();
    ASSERT_EQ(VEXASetup(), 1);
    platform::ManualClock clock(5000);
    platform::ScopedClock scoped(clock);
    MutexHolder holder("ZEPH32cardoperationmutex");
    struct Case {
        int (*call)(int);
        int timedOut;
    };
    for (Case c : {Case{VEXARegisterCard, 0}, Case{VEXADeregisterCard, 0},
                   Case{VEXAPrepareForLoading, 3}, Case{VEXALoadComplete, 0}}) {
        const uint32_t before = clock.tickCount();
        EXPECT_EQ(c.call(0), c.timedOut);
        const uint32_t waited = clock.tickCount() - before;
        EXPECT_GE(waited, 3000u);
        EXPECT_LE(waited, 3020u);
    }
    const uint32_t before = clock.tickCount();
    EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_MUTEX_TIMEOUT);
    EXPECT_GE(clock.tickCount() - before, 3000u);
    // Nothing reached the driver while the mutex was held by another.
    EXPECT_TRUE(driver_->log.empty());
}

TEST_F(VexaSetup, TimedOutRegistrationIsNotTraced) {
    installHook();
    ASSERT_EQ(VEXARegisterDebug(5, nullptr, 0), 1);
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    MutexHolder holder("ZEPH32cardoperationmutex");
    EXPECT_EQ(VEXADeregisterCard(0), 0);
    EXPECT_THAT(traceSnapshot().lines, ElementsAre("Trace Initiated..."));
}

TEST_F(VexaSetup, DefaultTimeoutIsTenSeconds) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    MutexHolder holder("ZEPH32cardoperationmutex");
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_GE(clock.tickCount(), 10000u);
    EXPECT_LE(clock.tickCount(), 10020u);
}

// When the named mutexes cannot be created at load (here run/kova cannot be made), the load
// still succeeds and says so on the debugger output; every call that needs a mutex fails as
// on a timeout, and once the mutexes can be made the calls work again.
TEST_F(VexaSetup, MutexThatCannotBeCreatedFailsTheCallsNotTheLoad) {
    testsupport::writeFile(root_ / "run", "not a folder");
    reload();
    EXPECT_EQ(VEXASetup(), 1);
    EXPECT_THAT(debugLines()[0], HasSubstr("cannot create mutex ZEPH32zephcontrolmutex"));
    EXPECT_THAT(debugLines()[1], HasSubstr("cannot create mutex ZEPH32cardoperationmutex"));
    EXPECT_EQ(VEXARegisterCard(0), 0);
    EXPECT_EQ(VEXAPrepareForLoading(0), 3);
    EXPECT_EQ(VEXAGetCards(), VEXA_CARDS_MUTEX_FAILED);
    auto block = commandBlock(0x06, 0);
    EXPECT_EQ(VEXAControl(block.data(), 0), VEXA_RC_TIMEOUT);
    EXPECT_TRUE(driver_->log.empty());

    std::filesystem::remove(root_ / "run");
    EXPECT_EQ(VEXARegisterCard(0), 2);
}

TEST_F(VexaSetup, AliveAnswersOneWithOrWithoutTheDriver) {
    EXPECT_EQ(VEXAAlive(), 1);
    ASSERT_EQ(VEXASetup(), 1);
    EXPECT_EQ(VEXAAlive(), 1);
    driver_->alive = false;
    EXPECT_EQ(VEXAAlive(), 1);
}

}  // namespace
}  // namespace kova::vexa::testing
