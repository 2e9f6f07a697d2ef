/*
 * Answers from the environment: only the exact text "1" gives kPlatformWin95.
 */
#include "platform/PlatformId.h"

#include "platform/Environment.h"

namespace kova::platform {

uint32_t platformId() {
    auto direct = env::get(env::kDirect);
    return direct && *direct == "1" ? kPlatformWin95 : kPlatformNt;
}

}  // namespace kova::platform
