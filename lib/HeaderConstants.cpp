// The public header is a standalone C header, so it states the registration codes again as C
// constants. These checks keep them equal to the driver's definition in common/protocol: the
// build fails if the two ever differ. (The command block layout and the command set have one
// definition, the installed vexa32mc_bsc.h, which common/protocol is built from.)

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

}  // namespace kova::vexa
