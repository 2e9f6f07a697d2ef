// kovad as a real daemon on kovasim, driven by clients over its device socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "common/protocol/DriverRequests.h"
#include "common/protocol/LittleEndian.h"
#include "platform/DeviceClient.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "tests/support/RunningSystem.h"

namespace kova {
namespace {

using namespace protocol;
using platform::DeviceHandle;
using platform::DeviceReply;
using platform::DeviceRequest;
using testsupport::RunningSystem;
using testsupport::TempRoot;

// SetUp repeats these values for the driver: segment 0xD000 with offset 0 is address 0xD000 * 16 =
// 0xD0000, and bus 2, slot 11 is card 1. Change both places together. The section names come back
// in the ctl calls, where "a" is the ISA card and "p.A" is CPU A of the T440.
constexpr const char *kMachine = R"([machine]
pci_buses = 3
pci_bus_offset = 0x100000000

[card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.p]
model = T440
bus = 2
slot = 11
)";

// The card number is appended, so the values of card 0 are written under a key ending in "kova0".
const char *kCardKey = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova";

// Each test gets its own root, a simulated machine with both cards and a running kovad. The static
// helpers turn a failed exchange into a test failure and a recognisable value, so a test can
// compare answers directly.
class KovadProcess : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Registry registry;
        // The settings are written before kovad starts, as it needs them to find its cards. A
        // failed ASSERT in here leaves only the lambda: the test is marked as failed, but SetUp
        // goes on.
        auto set = [&](unsigned card, const char *name, uint32_t value) {
            ASSERT_TRUE(registry.writeValue(kCardKey + std::to_string(card), name, value).ok());
        };
        set(0, "io_port", 0x360);
        set(0, "window_segment", 0xD000);
        set(0, "window_offset", 0);
        set(0, "window_size", 8192);
        set(1, "BusNumber", 2);
        set(1, "SlotNumber", 11);
        set(1, "CPU", 0);
        system = std::make_unique<RunningSystem>(root, kMachine);
        ASSERT_TRUE(system->startDriver()) << system->driverOutput();
    }

    static DeviceHandle open() {
        auto handle = DeviceHandle::open("kova");
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value. After a failure the caller gets a default handle.
        EXPECT_TRUE(handle.ok());
        return handle.ok() ? *handle : DeviceHandle();
    }

    // Only a missing reply fails the test here. A refusal by the driver arrives as a normal reply
    // with a nonzero status, which the caller checks. Without a reply the status is 0xFFFFFFFF and
    // the output is empty.
    static DeviceReply send(DeviceHandle &handle, uint32_t code, std::vector<uint8_t> input,
                            uint32_t outLength, std::vector<uint8_t> bulk = {}) {
        DeviceRequest request{code, std::move(input), outLength, std::move(bulk)};
        auto reply = handle.control(request);
        EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().message);
        return reply.ok() ? *reply : DeviceReply{0xFFFFFFFF, 0, {}, {}};
    }

    // Serves register, deregister, prepare and load-complete alike: two bytes go in, the card and
    // a zero, and the second byte of the reply is the answer. 0xEE means the reply did not have
    // two bytes.
    static uint8_t registration(DeviceHandle &handle, uint32_t code, unsigned card) {
        auto reply = send(handle, code, {static_cast<uint8_t>(card), 0}, 2);
        return reply.output.size() == 2 ? reply.output[1] : 0xEE;
    }

    // The low half has a bit for each registered card. With cards 0 and 1 registered the tests
    // expect 0x00030003, with none 0x00030000; the high half stays at 3 for the two configured
    // cards.
    static uint32_t cards(DeviceHandle &handle) {
        return getU32(send(handle, IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4).output, 0);
    }

    static DeviceReply writeByte(DeviceHandle &handle, unsigned card, uint32_t offset, uint8_t value) {
        auto bytes = ByteRequest{static_cast<uint8_t>(card), offset, value}.encode();
        return send(handle, IOCTL_KOVA_WRITE_BYTE, {bytes.begin(), bytes.end()}, 6);
    }

    // Declared before system so that it is destroyed after it: the daemon and the machine go
    // before their files do.
    TempRoot root;
    std::unique_ptr<RunningSystem> system;
};

TEST_F(KovadProcess, RegistrationsAreSystemWideAndGoWithTheHandleThatMadeThem) {
    DeviceHandle first = open(), second = open(), third = open();
    EXPECT_EQ(registration(first, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
    EXPECT_EQ(registration(second, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFurtherUser);
    EXPECT_EQ(registration(third, IOCTL_KOVA_PREPARE_FOR_LOADING, 0), kPrepareCardInUse);

    // A client process killed while it holds a registration and a loading claim leaves
    // neither behind.
    int ready[2];
    // The pipe tells the parent when the child has made its requests. Without it the parent could
    // read the card mask, or kill the child, too early.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto handle = DeviceHandle::open("kova");
        bool held = handle.ok() &&
                    handle->control(DeviceRequest{IOCTL_KOVA_REGISTER_CARD, {1, 0}, 2, {}}).ok() &&
                    handle->control(DeviceRequest{IOCTL_KOVA_PREPARE_FOR_LOADING, {0, 0}, 2, {}}).ok();
        // The child reports through the pipe because a gtest failure recorded in a forked process
        // would not reach the parent. It then pauses with the handle open, so that only the kill
        // ends it.
        char state = held ? 'H' : 'F';
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'H');
    EXPECT_EQ(cards(first), 0x00030003u);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The driver notices the closed connection in its own time, so the mask is polled until bit 1,
    // the child's card, is gone.
    EXPECT_TRUE(testsupport::waitUntil([&] { return cards(first) == 0x00030001u; }, 10000));
    EXPECT_EQ(registration(third, IOCTL_KOVA_REGISTER_CARD, 1), kRegisterFirstUser);
    // The survivors' registrations are untouched.
    EXPECT_EQ(registration(second, IOCTL_KOVA_DEREGISTER_CARD, 0), kDeregisterUsersRemain);
    EXPECT_EQ(registration(first, IOCTL_KOVA_DEREGISTER_CARD, 0), kDeregisterLastUser);
}

TEST_F(KovadProcess, ARequestLeftByACallerThatGaveUpIsNotCarriedOut) {
    DeviceHandle watcher = open();
    DeviceHandle impatient = open();
    // A stopped kovad cannot answer, so the request below must run into its wait limit of 200.
    ASSERT_EQ(::kill(system->kovad()->pid(), SIGSTOP), 0);
    auto reply = impatient.control(DeviceRequest{IOCTL_KOVA_REGISTER_CARD, {0, 0}, 2, {}}, 200);
    // kovad is resumed before the reply is checked, so a failed check does not leave it stopped.
    ASSERT_EQ(::kill(system->kovad()->pid(), SIGCONT), 0);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, platform::winerror::kWaitTimeout);
    // Had the abandoned registration been carried out, bit 0 would be set here and the prepare
    // below would find the card in use.
    EXPECT_EQ(cards(watcher), 0x00030000u);
    EXPECT_EQ(registration(watcher, IOCTL_KOVA_PREPARE_FOR_LOADING, 0), kPreparePrepared);
}

TEST_F(KovadProcess, ARestartedDriverLeavesWhatALoadedT440HoldsAsItWas) {
    // What a load leaves in the first bytes of the CPU: jumps and the configuration record.
    DeviceHandle loader = open();
    ASSERT_EQ(registration(loader, IOCTL_KOVA_PREPARE_FOR_LOADING, 1), kPreparePrepared);
    std::vector<uint8_t> loaded(256);
    for (unsigned i = 0; i < loaded.size(); ++i) {
        // The step of 5 is odd, so the 256 bytes take each value once, wrapping from 0xFF at i =
        // 39 to 0x04 at i = 40. A byte that is cleared, moved or swapped therefore shows.
        loaded[i] = static_cast<uint8_t>(0x3C + i * 5);
    }
    auto header = BlockRequest{0, 256, 0, 1}.encode();
    ASSERT_EQ(send(loader, IOCTL_KOVA_WRITE_BLOCK, {header.begin(), header.end()}, 11, loaded).status, 0u);
    ASSERT_EQ(registration(loader, IOCTL_KOVA_LOAD_COMPLETE, 1), kLoadCompleteEnded);
    // The dump is asked of the machine and not of the driver, so the comparison at the end does
    // not depend on the code under test.
    const std::string before = system->ctl({"dump", "p.A", "0", "256"});

    ASSERT_EQ(system->stopDriver(), 0);
    ASSERT_TRUE(system->startDriver()) << system->driverOutput();
    DeviceHandle user = open();
    ASSERT_EQ(registration(user, IOCTL_KOVA_REGISTER_CARD, 1), kRegisterFirstUser);  // memory test
    ASSERT_EQ(registration(user, IOCTL_KOVA_DEREGISTER_CARD, 1), kDeregisterLastUser);
    EXPECT_EQ(system->ctl({"dump", "p.A", "0", "256"}), before);
}

TEST_F(KovadProcess, TheLossOfTheMachineIsLoggedOnceAndTheNextMachineIsTakenUp) {
    DeviceHandle handle = open();
    ASSERT_EQ(registration(handle, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
    ASSERT_EQ(writeByte(handle, 0, 0x1234, 0x5A).status, 0u);
    system->killMachine();
    auto readPort = [&] {
        auto bytes = ByteRequest{0, 2, 0}.encode();
        return send(handle, IOCTL_KOVA_READ_PORT, {bytes.begin(), bytes.end()}, 6).status;
    };
    // Every access fails with a clear status, memory included; the driver's own state is
    // still told.
    for (int i = 0; i < 3; ++i) {
        // Three rounds make six failed accesses, which gives the check for a single log entry
        // below its meaning.
        EXPECT_EQ(writeByte(handle, 0, 0x1234, 0x77).status, platform::winerror::kDeviceNotConnected);
        EXPECT_EQ(readPort(), platform::winerror::kDeviceNotConnected);
    }
    EXPECT_EQ(cards(handle), 0x00030001u);
    std::string log = testsupport::readFile(platform::paths::driverLogFile());
    const std::string lost = "The hardware bus was lost";
    ASSERT_NE(log.find(lost), std::string::npos) << log;
    // The first and last match are the same only if the text occurs once. The ASSERT above is
    // needed, since two failed searches would also be equal.
    EXPECT_EQ(log.find(lost), log.rfind(lost)) << log;

    // A new machine: the registered card is mapped on it again without a new registration.
    system->startMachine();
    // Each attempt is itself a write, so the one that succeeds has put 0x66 on the new machine,
    // where the dump looks for it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return writeByte(handle, 0, 0x1234, 0x66).status == 0; }, 10000));
    EXPECT_NE(system->ctl({"dump", "a", "0x1234", "1"}).find("66"), std::string::npos);
    EXPECT_EQ(readPort(), 0u);
    log = testsupport::readFile(platform::paths::driverLogFile());
    EXPECT_NE(log.find("The hardware bus is back"), std::string::npos) << log;
    EXPECT_EQ(registration(handle, IOCTL_KOVA_DEREGISTER_CARD, 0), kDeregisterLastUser);
}

TEST_F(KovadProcess, TwoClientsWritingDifferentPagesAtOnceKeepBothPatterns) {
    DeviceHandle setup = open();
    ASSERT_EQ(registration(setup, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
    // With the window of 8192 bytes, 0x2000 lies in page 1 and 0xA000 in page 5, so interleaved
    // writes keep needing another page. If selecting the page and writing the byte could be split
    // by the other client, bytes would land in the wrong page. The seeds differ, so such a byte is
    // visible.
    auto writer = [](uint32_t base, uint8_t seed) {
        auto handle = DeviceHandle::open("kova");
        for (uint32_t i = 0; i < 400; ++i) {
            auto bytes = ByteRequest{0, base + i, static_cast<uint8_t>(seed + i)}.encode();
            DeviceRequest request{IOCTL_KOVA_WRITE_BYTE, {bytes.begin(), bytes.end()}, 6, {}};
            ASSERT_TRUE(handle->control(request).ok());
        }
    };
    std::thread one(writer, 0x2000, 0x10), two(writer, 0xA000, 0x80);
    one.join();
    two.join();
    for (auto [base, seed] : {std::pair<uint32_t, uint8_t>{0x2000, 0x10}, {0xA000, 0x80}}) {
        // Steps of 57 sample eight offsets including the last, 7 * 57 = 399. There the first
        // pattern has wrapped: 0x10 + 399 = 415, which is 0x9F as a byte.
        for (uint32_t i = 0; i < 400; i += 57) {
            auto bytes = ByteRequest{0, base + i, 0}.encode();
            auto reply = send(setup, IOCTL_KOVA_READ_BYTE, {bytes.begin(), bytes.end()}, 6);
            EXPECT_EQ(reply.output[5], static_cast<uint8_t>(seed + i)) << std::hex << base + i;
        }
    }
    // The card's own memory agrees: both pages hold their pattern.
    std::string dump = system->ctl({"dump", "a", "0xA000", "4"});
    EXPECT_NE(dump.find("80 81 82 83"), std::string::npos) << dump;
}

TEST_F(KovadProcess, SurvivesMalformedRequestsAndKeepsServing) {
    DeviceHandle good = open();
    ASSERT_EQ(registration(good, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
    ASSERT_EQ(registration(good, IOCTL_KOVA_REGISTER_CARD, 1), kRegisterFirstUser);
    // The fixed seed repeats the same requests on every run, so the number in a failure message
    // can be reproduced.
    std::mt19937 random(77);
    // Registering and deregistering are left out, so both registrations must still be there after
    // the loop.
    const uint32_t codes[] = {IOCTL_KOVA_READ_BYTE,  IOCTL_KOVA_WRITE_BYTE,  IOCTL_KOVA_READ_PORT,
                              IOCTL_KOVA_READ_BLOCK, IOCTL_KOVA_WRITE_BLOCK, IOCTL_KOVA_ZERO_WINDOW,
                              IOCTL_KOVA_NULL,       IOCTL_KOVA_GET_CARDS,   0x220004,
                              0xFFFFFFFF};
    DeviceHandle fuzz = open();
    for (int i = 0; i < 2000; ++i) {
        DeviceRequest request;
        request.controlCode = codes[random() % std::size(codes)];
        // Lengths run from 0 to 13, around the 6 and 11 bytes of the well-formed requests in these
        // tests.
        request.input.resize(random() % 14);
        for (auto &b : request.input) {
            b = static_cast<uint8_t>(random());
        }
        if (!request.input.empty() && random() % 2 == 0) {
            request.input[0] = static_cast<uint8_t>(random() % 20);  // cards near the limit
        }
        request.outputLength = random() % 14;
        request.bulk.resize(random() % 3 == 0 ? random() % 64 : 0);
        // Any reply will do, a refusal included; what must not happen is that the exchange itself
        // breaks down.
        ASSERT_TRUE(fuzz.control(request).ok()) << "request " << i;
    }
    EXPECT_EQ(writeByte(good, 0, 0x1234, 0x5A).status, 0u);
    EXPECT_EQ(cards(good) & 0xFFFF, 0x0003u);
    std::string strays = system->ctl({"strays"});
    EXPECT_NE(strays.find("memory 0"), std::string::npos) << strays;
    EXPECT_NE(strays.find("ports 0"), std::string::npos) << strays;
}

TEST_F(KovadProcess, KilledAndStartedAgainServesAFreshTable) {
    DeviceHandle handle = open();
    ASSERT_EQ(registration(handle, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
    system->killDriver();
    // Called directly because send() would count the expected failure as a test failure.
    EXPECT_FALSE(handle.control(DeviceRequest{IOCTL_KOVA_GET_CARDS, {}, 4, {}}).ok());
    // The dead driver's resource claims went with it, so the new one can claim them again.
    ASSERT_TRUE(system->startDriver()) << system->driverOutput();
    DeviceHandle again = open();
    EXPECT_EQ(cards(again), 0x00030000u);
    EXPECT_EQ(registration(again, IOCTL_KOVA_REGISTER_CARD, 0), kRegisterFirstUser);
}

TEST_F(KovadProcess, TerminationUnloadsAndRemovesTheSocket) {
    EXPECT_EQ(system->stopDriver(), 0);
    EXPECT_FALSE(std::filesystem::exists(platform::paths::deviceSocket("kova")));
}

TEST(KovadStart, WithoutAMachineTheStartFailsAndLeavesNoSocket) {
    TempRoot root;
    auto result = testsupport::run("kovad", {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("kovad: cannot start: the hardware bus is unreachable"), std::string::npos)
        << result.err;
    // One line break means that the error is told in a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(platform::paths::deviceSocket("kova")));
}

TEST(KovadStart, AFailedStartIsLoggedAndLeavesNoSocket) {
    TempRoot root;
    // A machine without cards, so the autodetection switched on below has nothing to find.
    RunningSystem system(root, "[machine]\npci_buses = 1\n");
    platform::Registry registry;
    ASSERT_TRUE(registry
                    .writeValue("SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters",
                                "AutoConfigT440", uint32_t{1})
                    .ok());
    EXPECT_FALSE(system.startDriver());
    EXPECT_EQ(system.kovad()->waitExit(5000), std::optional<int>(1));
    EXPECT_NE(system.driverOutput().find("no card was found"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(platform::paths::deviceSocket("kova")));
    std::string log = testsupport::readFile(platform::paths::driverLogFile());
    EXPECT_NE(log.find("Configured for autodetection of T440 PCI card but no card was found."),
              std::string::npos);
    EXPECT_EQ(log.front(), '\n');
}

}  // namespace
}  // namespace kova
