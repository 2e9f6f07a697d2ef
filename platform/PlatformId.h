#pragma once

#include <cstdint>

namespace kova::platform {

// The platform identifier of the version query: 1 for the Windows 95 family (direct mode),
// 2 for the NT family (driver mode). KOVA_DIRECT=1 selects 1.
inline constexpr uint32_t kPlatformWin95 = 1;
inline constexpr uint32_t kPlatformNt = 2;

uint32_t platformId();

}  // namespace kova::platform
