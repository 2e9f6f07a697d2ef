// The public header is a standalone C header, so it states the registration codes and the
// command block layout again as C constants. These checks keep them equal to the one
// definition of each in common/protocol: the build fails if the two ever differ.

#include "common/protocol/CommandBlock.h"
#include "common/protocol/DriverRequests.h"
#include "lib/include/vexa32mc.h"

namespace kova::vexa {

using namespace protocol;

static_assert(VEXA_MAX_CARDS == kMaxCards);

static_assert(VEXA_REGISTER_REFUSED == kRegisterRefused);
static_assert(VEXA_REGISTER_FURTHER_USER == kRegisterFurtherUser);
static_assert(VEXA_REGISTER_FIRST_USER == kRegisterFirstUser);
static_assert(VEXA_DEREGISTER_REFUSED == kDeregisterRefused);
static_assert(VEXA_DEREGISTER_USERS_REMAIN == kDeregisterUsersRemain);
static_assert(VEXA_DEREGISTER_LAST_USER == kDeregisterLastUser);
static_assert(VEXA_PREPARE_REFUSED == kPrepareRefused);
static_assert(VEXA_PREPARE_CARD_IN_USE == kPrepareCardInUse);
static_assert(VEXA_PREPARE_PREPARED == kPreparePrepared);
static_assert(VEXA_PREPARE_MAPPING_FAILED == kPrepareMappingFailed);
static_assert(VEXA_LOAD_COMPLETE_REFUSED == kLoadCompleteRefused);
static_assert(VEXA_LOAD_COMPLETE_ENDED == kLoadCompleteEnded);

static_assert(VEXA_MAILBOX_FLAG == kMailboxFlagOffset);
static_assert(VEXA_MAILBOX_BLOCK == kMailboxBlockOffset);
static_assert(VEXA_MAILBOX_DATA == kMailboxDataOffset);

static_assert(VEXA_BLOCK_COMMAND == blockpos::kCommand);
static_assert(VEXA_BLOCK_LENGTH == blockpos::kLength);
static_assert(VEXA_BLOCK_RETURN_CODE == blockpos::kReturnCode);
static_assert(VEXA_BLOCK_BSC_FLAGS == blockpos::kBscFlags);
static_assert(VEXA_BLOCK_NOTIFY == blockpos::kNotify);
static_assert(VEXA_BLOCK_STATION == blockpos::kStation);
static_assert(VEXA_BLOCK_POLL_ADDRESS == blockpos::kPollAddress);
static_assert(VEXA_BLOCK_SELECT_ADDRESS == blockpos::kSelectAddress);
static_assert(VEXA_BLOCK_DEVICE_ADDRESS == blockpos::kDeviceAddress);
static_assert(VEXA_BLOCK_NOTIFY_EXTENDED == blockpos::kNotifyExtended);
static_assert(VEXA_BLOCK_DATA == blockpos::kData);
static_assert(VEXA_BLOCK_HEADER_SIZE == kBlockHeaderSize);
static_assert(VEXA_BLOCK_MAX_DATA == kMaxBlockData);
static_assert(VEXA_BLOCK_MAX_SIZE == kMaxBlockSize);

}  // namespace kova::vexa
