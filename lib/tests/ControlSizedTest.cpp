// The safe forms of the mailbox exchange: a missing block, and VEXAControlSized on blocks
// smaller than a whole one. Every block sits in a heap buffer followed by a guard region, so
// a byte written past the block shows in the guard (and to the address sanitizer).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "common/protocol/Commands.h"
#include "common/protocol/DriverRequests.h"
#include "lib/include/vexa32mc.h"
#include "lib/tests/LibraryFixture.h"

namespace kova::vexa::testing {
namespace {

using namespace protocol;

constexpr std::size_t kGuardSize = 64;
constexpr uint8_t kGuardByte = 0xA5;

// A caller's block of `size` bytes with a guard region right behind it.
class GuardedBlock {
  public:
    explicit GuardedBlock(std::size_t size)
        : size_(size), bytes_(new uint8_t[size + kGuardSize]) {
        std::fill_n(bytes_.get(), size, 0);
        std::fill_n(bytes_.get() + size, kGuardSize, kGuardByte);
    }
    uint8_t *data() { return bytes_.get(); }
    uint8_t &operator[](std::size_t i) { return bytes_[i]; }
    bool guardIntact() const {
        return std::all_of(bytes_.get() + size_, bytes_.get() + size_ + kGuardSize,
                           [](uint8_t b) { return b == kGuardByte; });
    }

  private:
    std::size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

std::vector<uint8_t> replyOf(std::size_t length) {
    std::vector<uint8_t> reply(length);
    std::iota(reply.begin(), reply.end(), uint8_t{1});
    return reply;
}

class VexaControlSafety : public LibraryTest {
  protected:
    VexaControlSafety() {
        EXPECT_EQ(VEXASetup(), 1);
        driver_->log.clear();
    }
    void firmwareAnswers(uint8_t returnCode, std::vector<uint8_t> data) {
        driver_->onFlagRaised = [returnCode, data](FakeDriver &d, uint8_t card) {
            d.answer(card, returnCode, data);
        };
    }
};

TEST_F(VexaControlSafety, NullBlockFailsWithoutTouchingTheCard) {
    EXPECT_EQ(VEXAControl(nullptr, 0), VEXA_RC_NO_BLOCK);
    EXPECT_EQ(VEXAControlSized(nullptr, VEXA_BLOCK_MAX_SIZE, 0), VEXA_RC_NO_BLOCK);
    EXPECT_TRUE(driver_->log.empty());
}

TEST_F(VexaControlSafety, BlockShorterThanTheHeaderIsNeitherSentNorWritten) {
    GuardedBlock block(VEXA_BLOCK_HEADER_SIZE - 1);
    block[VEXA_BLOCK_COMMAND] = command::kLinkStatus;
    EXPECT_EQ(VEXAControlSized(block.data(), VEXA_BLOCK_HEADER_SIZE - 1, 0), VEXA_RC_NO_BLOCK);
    EXPECT_TRUE(driver_->log.empty());
    EXPECT_EQ(block[VEXA_BLOCK_RETURN_CODE], 0);
    EXPECT_TRUE(block.guardIntact());
}

TEST_F(VexaControlSafety, LengthBeyondTheBlockIsNotSent) {
    GuardedBlock block(VEXA_BLOCK_HEADER_SIZE + 10);
    block[VEXA_BLOCK_COMMAND] = command::kBscWrite;
    vexa_block_set_length(block.data(), 11);  // one byte more than the block holds
    EXPECT_EQ(VEXAControlSized(block.data(), VEXA_BLOCK_HEADER_SIZE + 10, 0), VEXA_RC_TOO_LONG);
    EXPECT_EQ(block[VEXA_BLOCK_RETURN_CODE], VEXA_RC_TOO_LONG);
    EXPECT_TRUE(driver_->requests(IOCTL_KOVA_WRITE_BLOCK).empty());
    EXPECT_TRUE(block.guardIntact());
}

struct SizedCase {
    std::size_t blockSize;    // bytes the caller's block has
    std::size_t replyLength;  // data bytes the firmware replies
    uint8_t result;           // what the call returns
    std::size_t copied;       // reply data bytes that reach the block
};

class VexaControlSizedReply : public VexaControlSafety,
                              public ::testing::WithParamInterface<SizedCase> {};

TEST_P(VexaControlSizedReply, ReplyIsCopiedOnlyAsFarAsTheBlockReaches) {
    const SizedCase c = GetParam();
    firmwareAnswers(0, replyOf(c.replyLength));
    GuardedBlock block(c.blockSize);
    block[VEXA_BLOCK_COMMAND] = command::kReadCodeVersion;
    EXPECT_EQ(VEXAControlSized(block.data(), c.blockSize, 3), c.result);
    // The header is the firmware's: its return code and the reply's whole length.
    EXPECT_EQ(block[VEXA_BLOCK_RETURN_CODE], 0);
    EXPECT_EQ(vexa_block_length(block.data()), c.replyLength);
    const auto reply = replyOf(c.replyLength);
    for (std::size_t i = 0; i < c.copied; ++i) {
        ASSERT_EQ(block[VEXA_BLOCK_DATA + i], reply[i]) << "data byte " << i;
    }
    EXPECT_TRUE(block.guardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VexaControlSizedReply,
    ::testing::Values(
        SizedCase{VEXA_BLOCK_HEADER_SIZE + 20, 20, 0, 20},  // fits exactly
        SizedCase{VEXA_BLOCK_HEADER_SIZE + 20, 21, VEXA_RC_REPLY_TRUNCATED, 20},
        SizedCase{VEXA_BLOCK_HEADER_SIZE + 20, 4000, VEXA_RC_REPLY_TRUNCATED, 20},
        SizedCase{VEXA_BLOCK_HEADER_SIZE, 6, VEXA_RC_REPLY_TRUNCATED, 0},  // header only
        SizedCase{VEXA_BLOCK_HEADER_SIZE, 0, 0, 0},
        SizedCase{VEXA_BLOCK_MAX_SIZE, 4000, 0, 4000},
        SizedCase{VEXA_BLOCK_MAX_SIZE + 100, 4000, 0, 4000}));  // larger counts as whole

// A whole block through VEXAControl still takes every reply byte: the old call is unchanged.
TEST_F(VexaControlSafety, WholeBlockThroughVexaControlTakesTheWholeReply) {
    firmwareAnswers(0, replyOf(4000));
    GuardedBlock block(VEXA_BLOCK_MAX_SIZE);
    block[VEXA_BLOCK_COMMAND] = command::kReadCodeVersion;
    EXPECT_EQ(VEXAControl(block.data(), 0), 0);
    EXPECT_EQ(block[VEXA_BLOCK_DATA + 3999], replyOf(4000)[3999]);
    EXPECT_TRUE(block.guardIntact());
}

TEST(VexaVersion, RunTimeVersionIsTheHeadersVersion) {
    EXPECT_EQ(VEXAVersion(), VEXA_VERSION);
    EXPECT_EQ(VEXA_VERSION >> 16, static_cast<uint32_t>(VEXA_VERSION_MAJOR));
    EXPECT_EQ((VEXA_VERSION >> 8) & 0xFF, static_cast<uint32_t>(VEXA_VERSION_MINOR));
}

}  // namespace
}  // namespace kova::vexa::testing
