#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace kova::platform {

// The group that may reach the system besides root (KOVA_GROUP, default "kova"): its members
// connect to kovad's socket and use kovasim's machine files. Nothing when no such group exists.
std::optional<gid_t> systemGroup();

// Hands a file or folder the system's group, when it exists. Failing to do so leaves the file
// to its owner and root, which is safe, so it is not an error.
void giveToSystemGroup(const std::filesystem::path &path);
void giveToSystemGroup(int fd);

}  // namespace kova::platform
