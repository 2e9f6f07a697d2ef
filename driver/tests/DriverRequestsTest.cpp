// The request interface: registration states, the cards word, and how requests that cannot
// be served are refused.

#include "driver/tests/DriverFixture.h"

namespace kova::driver::testing {
namespace {

using namespace protocol;
namespace winerror = platform::winerror;

// Sends requests to a driver started with two ISA cards, 0 and 2, and checks the return codes, the
// card table and the port writes the bus recorded. SetUp configures both cards before start(), so
// a test begins with both cards configured and neither registered. Tests with several clients set
// handle before a request to choose who makes it, and pass the same number to KdvrDispatchClose to
// end that client. Tests that examine port writes after a registration clear the record first, so
// that only the step under test counts.
class DriverRequests : public DriverFixture {
protected:
    void SetUp() override {
        configureIsa(0, 0x360, 0xD000, 0x0000);
        configureIsa(2, 0x280, 0xC000, 0xA000);
        ASSERT_TRUE(start().ok());
    }
};

TEST_F(DriverRequests, RegisteringAndDeregisteringFollowsTheStateTable) {
    EXPECT_EQ(registerCard(2), kRegisterFirstUser);
    EXPECT_EQ(registerCard(2), kRegisterFurtherUser);
    // The low half of the cards word has one bit for each registered card, 1 << 2 = 0x0004 here.
    // Two registrations still give one bit.
    EXPECT_EQ(getCards() & 0xFFFF, 0x0004u);
    EXPECT_EQ(deregisterCard(2), kDeregisterUsersRemain);
    EXPECT_EQ(deregisterCard(2), kDeregisterLastUser);
    EXPECT_EQ(getCards() & 0xFFFF, 0u);
    // The count is already zero, so a further deregistration is refused instead of taking it below
    // zero.
    EXPECT_EQ(deregisterCard(2), kDeregisterRefused);
}

TEST_F(DriverRequests, PreparingForLoading) {
    EXPECT_EQ(registerCard(0), kRegisterFirstUser);
    EXPECT_EQ(prepare(0), kPrepareCardInUse);
    // The refused preparation must leave no loading stage behind and must keep the existing
    // registration, which is why loadComplete has nothing to end.
    EXPECT_EQ(driver->table().cards[0].blockregistration, 0);
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
    EXPECT_EQ(loadComplete(0), kLoadCompleteRefused);
    EXPECT_EQ(deregisterCard(0), kDeregisterLastUser);

    bus->portWrites.clear();
    EXPECT_EQ(prepare(0), kPreparePrepared);
    // The run register of a T310E is held by the write of 0 to port base + 3.
    EXPECT_EQ(bus->portWrites, (std::vector<RecordingBus::PortWrite>{{0x363, 0}}));
    // While the loading stage is open, preparing again, registering and deregistering are all
    // refused. loadComplete ends the stage exactly once, and after that the card can be registered
    // as if new.
    EXPECT_EQ(prepare(0), kPrepareRefused);
    EXPECT_EQ(registerCard(0), kRegisterRefused);
    EXPECT_EQ(deregisterCard(0), kDeregisterRefused);
    EXPECT_EQ(loadComplete(0), kLoadCompleteEnded);
    EXPECT_EQ(loadComplete(0), kLoadCompleteRefused);
    EXPECT_EQ(registerCard(0), kRegisterFirstUser);
}

TEST_F(DriverRequests, ClosingAHandleGivesBackWhatItStillHolds) {
    handle = 1;
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    ASSERT_EQ(registerCard(0), kRegisterFurtherUser);
    handle = 2;
    // Card 0 now counts three registrations, two from handle 1 and one from handle 2.
    ASSERT_EQ(registerCard(0), kRegisterFurtherUser);
    handle = 3;
    ASSERT_EQ(prepare(2), kPreparePrepared);

    // A process that dies while loading leaves its card neither locked nor mapped.
    driver->KdvrDispatchClose(3);
    EXPECT_EQ(driver->table().cards[2].blockregistration, 0);
    EXPECT_FALSE(driver->table().cards[2].cardmem.valid());
    // This registration is made on handle 3 after its close, and no later step closes handle 3, so
    // card 2 is still registered at the end of the test.
    EXPECT_EQ(registerCard(2), kRegisterFirstUser);

    // Handle 1's two registrations go, handle 2's stays.
    driver->KdvrDispatchClose(1);
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
    EXPECT_TRUE(driver->table().cards[0].cardmem.valid());
    // A deregistration from a handle that holds none takes a registration someone else left
    // behind, so closing that one's handle later gives back nothing twice.
    handle = 4;
    EXPECT_EQ(deregisterCard(0), kDeregisterLastUser);
    driver->KdvrDispatchClose(2);
    handle = 5;
    EXPECT_EQ(registerCard(0), kRegisterFirstUser);
    // A count of 1 shows that handle 2's close did not take the count below zero before this
    // registration.
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
    // Closing a handle that holds nothing changes nothing.
    driver->KdvrDispatchClose(42);
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
    driver->KdvrDispatchClose(5);
    EXPECT_EQ(getCards() & 0xFFFF, 0x0004u);  // card 2, registered on the driver's own handle
}

TEST_F(DriverRequests, LoadCompleteFromAnotherHandleEndsTheLoadingOfTheHandleThatPrepared) {
    handle = 1;
    ASSERT_EQ(prepare(0), kPreparePrepared);
    handle = 2;
    // The loading stage belongs to the card and not to the handle, so handle 2 can end what handle
    // 1 began.
    ASSERT_EQ(loadComplete(0), kLoadCompleteEnded);
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    // The preparing handle's close must not end a loading stage that is no longer its own.
    driver->KdvrDispatchClose(1);
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
    EXPECT_TRUE(driver->table().cards[0].cardmem.valid());
}

TEST_F(DriverRequests, CardsSixteenAndAboveAreRefusedAndChangeNothing) {
    // 16 is the first number without a bit in either half of the cards word, and 255 is the
    // largest that fits in one byte.
    for (unsigned card : {16u, 255u}) {
        EXPECT_EQ(registerCard(card), 0) << card;
        EXPECT_EQ(deregisterCard(card), 0) << card;
        EXPECT_EQ(prepare(card), 0) << card;
        EXPECT_EQ(loadComplete(card), 0) << card;
        for (uint32_t code : {IOCTL_KOVA_READ_BYTE, IOCTL_KOVA_WRITE_BYTE, IOCTL_KOVA_READ_PORT,
                              IOCTL_KOVA_WRITE_PORT, IOCTL_KOVA_START_T440}) {
            EXPECT_EQ(byteRequest(code, card, 0, 1).status, winerror::kInvalidParameter);
        }
    }
    EXPECT_EQ(getCards(), 0x00050000u);
    EXPECT_TRUE(bus->portWrites.empty());
}

TEST_F(DriverRequests, CardsWordShowsRegisteredAndConfiguredCards) {
    EXPECT_EQ(registerCard(2), kRegisterFirstUser);
    // Configured cards 0 and 2 give 1 + 4 = 5 in the high half, and registered card 2 gives 4 in
    // the low half.
    EXPECT_EQ(getCards(), 0x00050004u);
}

TEST_F(DriverRequests, NullHandsBackTheFirstFourBytes) {
    auto reply = request(IOCTL_KOVA_NULL, {1, 2, 3, 4, 5, 6}, 6);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.bytesReturned, 4u);
    EXPECT_EQ(reply.output, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(DriverRequests, UnknownCodesCompleteWithoutDataAndChangeNothing) {
    for (uint32_t code : {driverControlCode(1), driverControlCode(16), 0x12345678u}) {
        // Read as a card number these two bytes name card 2, so a code wrongly served as a
        // registration would show in the cards word below.
        auto reply = request(code, {2, 0}, 2);
        EXPECT_EQ(reply.status, winerror::kInvalidFunction);
        EXPECT_EQ(reply.bytesReturned, 0u);
        EXPECT_TRUE(reply.output.empty());
    }
    EXPECT_EQ(getCards(), 0x00050000u);
}

TEST_F(DriverRequests, ShortBuffersAreRefusedWithoutAccess) {
    // With card 0 registered, a missing mapping cannot be the cause of the refusals below; the
    // zero-filled inputs name this card.
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    bus->portWrites.clear();
    struct Case {
        uint32_t code;
        size_t in;
        uint32_t out;
        uint32_t status;
    };
    // A short input gives kInvalidParameter and a short output kInsufficientBuffer. The byte
    // requests, for example, need six bytes each way, and each of the two rows is one byte short
    // on one side.
    const Case cases[] = {
        {IOCTL_KOVA_READ_BYTE, 5, 6, winerror::kInvalidParameter},
        {IOCTL_KOVA_WRITE_BYTE, 6, 5, winerror::kInsufficientBuffer},
        {IOCTL_KOVA_READ_BLOCK, 10, 11, winerror::kInvalidParameter},
        {IOCTL_KOVA_REGISTER_CARD, 1, 2, winerror::kInvalidParameter},
        {IOCTL_KOVA_GET_CARDS, 4, 3, winerror::kInsufficientBuffer},
        {IOCTL_KOVA_ZERO_WINDOW, 2, 1, winerror::kInsufficientBuffer},
    };
    for (const Case &c : cases) {
        auto reply = request(c.code, std::vector<uint8_t>(c.in, 0), c.out);
        EXPECT_EQ(reply.status, c.status) << std::hex << c.code;
        EXPECT_TRUE(reply.output.empty());
    }
    EXPECT_TRUE(bus->portWrites.empty());
    EXPECT_EQ(driver->table().cards[0].cardinstances, 1);
}

TEST_F(DriverRequests, MemoryRequestsForCardsWithoutMappingAreRefused) {
    // Card 0 is configured but not registered: its window is not mapped.
    EXPECT_EQ(byteRequest(IOCTL_KOVA_READ_BYTE, 0, 0x10).status, winerror::kNotReady);
    EXPECT_EQ(byteRequest(IOCTL_KOVA_WRITE_BYTE, 0, 0x10, 5).status, winerror::kNotReady);
    BlockRequest block{0, 4, 0x10, 0};
    auto bytes = block.encode();
    EXPECT_EQ(request(IOCTL_KOVA_READ_BLOCK, {bytes.begin(), bytes.end()}, 11).status,
              winerror::kNotReady);
    // Two bytes each way are enough for this code, so kNotReady comes from the missing mapping and
    // not from the length checks.
    EXPECT_EQ(request(IOCTL_KOVA_ZERO_WINDOW, {0, 0}, 2).status, winerror::kNotReady);
    // Never-mapped cards have no known ports either.
    EXPECT_EQ(byteRequest(IOCTL_KOVA_READ_PORT, 5, 2).status, winerror::kNotReady);
    EXPECT_TRUE(bus->portWrites.empty());
}

TEST_F(DriverRequests, StartAndStopOnAnIsaCardSucceedAndDoNothing) {
    ASSERT_EQ(registerCard(0), kRegisterFirstUser);
    bus->portWrites.clear();
    for (uint32_t code : {IOCTL_KOVA_START_T440, IOCTL_KOVA_STOP_T440}) {
        auto reply = byteRequest(code, 0, 0);
        EXPECT_EQ(reply.status, 0u);
        // The whole six-byte request is handed back even though no port is touched.
        EXPECT_EQ(reply.bytesReturned, 6u);
    }
    EXPECT_TRUE(bus->portWrites.empty());
}

}  // namespace
}  // namespace kova::driver::testing
