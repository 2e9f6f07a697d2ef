/*
 * Takes the host tree's root from the environment and tells whether it is "/".
 */
#include "hw/host/HostTree.h"

#include "platform/Environment.h"

namespace kova::hw {

HostTree HostTree::fromEnvironment() {
    return HostTree{platform::env::hostRoot()};
}

bool HostTree::isMachine() const {
    std::error_code ec;
    // Compares the directories themselves, not their spelling; an error counts as false.
    return std::filesystem::equivalent(root, "/", ec);
}

}  // namespace kova::hw
