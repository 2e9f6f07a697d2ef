// The example's firmware header must say what the system's own command set says; a change on
// either side that the other does not follow stops the build here.
extern "C" {
#include "examples/bsc_v2.h"
}

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/LinkStatus.h"
#include "common/protocol/OperationalStats.h"
#include "common/protocol/ReturnCodes.h"

namespace kova::protocol {

// Compares the example's plain C constants with the system's own at compile time, so a mismatch
// stops the build and nothing runs. The pairs cover command codes, flag bits, return codes, and
// the sizes and positions of the status and statistics records.
static_assert(BSC_READ == command::kBscRead);
static_assert(BSC_WRITE == command::kBscWrite);
static_assert(BSC_OPEN_LINK == command::kOpenLink);
static_assert(BSC_LINK_STATUS == command::kLinkStatus);
static_assert(BSC_READ_OPERATIONAL_STATS == command::kReadOperationalStats);
static_assert(BSC_READ_CODE_VERSION == command::kReadCodeVersion);
static_assert(BSC_FLAG_TRANSPARENT == bscflags::kTransparent);
static_assert(BSC_FLAG_ETB == bscflags::kEtb);
static_assert(BSC_FLAG_ITB == bscflags::kItb);
static_assert(BSC_RC_OK == returncode::kOk);
// The header uses this value for two meanings, depending on the command; only the reading one is
// compared here.
static_assert(BSC_RC_NOTHING_OR_ALREADY == returncode::kNoTextAvailable);
static_assert(BSC_RC_BUFFERS_FULL == returncode::kTransmitBuffersFull);
static_assert(BSC_LINK_STATUS_SIZE == kLinkStatusSize);
static_assert(BSC_LINK_STATE == linkstatuspos::kInternalState);
static_assert(BSC_LINK_QUEUED_RX == linkstatuspos::kFramesQueuedForReception);
static_assert(BSC_LINK_QUEUED_TX == linkstatuspos::kFramesQueuedForTransmission);
static_assert(BSC_OPSTATS_COUNTERS == kOperationalCounterCount);
static_assert(BSC_OPSTATS_FRAME_TYPES == kFrameTypeCount);
// With 11 frame types, the sent counters take positions 5 to 15 and the received ones 22 to 32,
// both inside the 42.
static_assert(BSC_OPSTATS_FIRST_SENT == opstat::kFirstFrameSent);
static_assert(BSC_OPSTATS_FIRST_RECEIVED == opstat::kFirstFrameReceived);

}  // namespace kova::protocol
