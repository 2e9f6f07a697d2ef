#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kova::testsupport {

// A hexadecimal field of /proc/PID/status ("CapEff", "CapPrm", "CapBnd", ...), or a decimal
// first number ("Uid" gives the real user id); nothing when the process or field is missing.
std::optional<uint64_t> statusField(pid_t pid, const std::string &field);

}  // namespace kova::testsupport
