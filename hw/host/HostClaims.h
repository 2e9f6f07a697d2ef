#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "hw/Mapping.h"
#include "hw/Resources.h"

namespace kova::hw {

// The resource claims of every host bus client of the machine, kept where they all see them:
//
//   run/kova/host-claims/       one file per client, named "PID-N"
//   run/kova/host-claims.lock   held while a client reads the claims and changes its own
//
// A client's file holds one line per claimed range, "OWNER port|memory 0xFIRST 0xLAST", and
// its client keeps an exclusive flock on it while it lives. A file whose lock can be taken
// belongs to a client that went away (ended or died): its claims count no more and the file
// is removed. Ranges of one client never conflict with each other; a conflicting claim is not
// recorded and leaves the client's earlier claim as it was.
class HostClaims {
  public:
    explicit HostClaims(std::filesystem::path runDir);
    ~HostClaims();
    HostClaims(const HostClaims &) = delete;
    HostClaims &operator=(const HostClaims &) = delete;

    // Replaces owner's claim with wanted (an empty list releases it), unless a range of
    // wanted overlaps one another client holds.
    Result<ClaimAnswer> claim(uint32_t owner, const std::vector<ClaimSpan> &wanted);

  private:
    Status openOwnFile();
    Result<std::vector<ClaimSpan>> othersHeld();
    Status writeOwnFile();

    std::filesystem::path folder_;
    std::filesystem::path lockFile_;
    std::filesystem::path ownFile_;
    int ownFd_ = -1;
    std::map<uint32_t, std::vector<ClaimSpan>> held_;
};

}  // namespace kova::hw
