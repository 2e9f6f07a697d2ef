/*
 * Finds one field of a process's status file by reading it line by line.
 */
#include "tests/support/ProcessStatus.h"

#include <fstream>

namespace kova::testsupport {

std::optional<uint64_t> statusField(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) != 0) {
            continue;
        }
        const std::string value = line.substr(field.size() + 1);
        const bool hex = field.rfind("Cap", 0) == 0;
        try {
            // stoull skips the leading tab and stops after the first number; a value without one
            // throws and gives nothing.
            return std::stoull(value, nullptr, hex ? 16 : 10);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace kova::testsupport
