#pragma once

#include <string_view>

#include "platform/Result.h"

// Paths are never silently cut: a path longer than this system allows is refused as a whole,
// with a message that says so, before anything is done with it.
namespace kova::settings {

// The longest path name and the longest single name in it that this system accepts.
std::size_t maxPathLength();
std::size_t maxNameLength();

// Succeeds when the path fits; fails with winerror::kFilenameTooLong otherwise.
platform::Status checkPathFits(std::string_view path);

}  // namespace kova::settings
