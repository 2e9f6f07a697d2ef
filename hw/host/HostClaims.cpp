/*
 * Keeps the resource claims of several clients apart by means of one locked file per client in a
 * shared folder. A claim makes sure the client's own file exists, takes the common lock, gathers
 * the spans of the other live clients, and records the new spans only if none overlaps. held_ is
 * the client's own record by owner, and its file is rewritten from it after a change. A file's
 * flock, not its presence, tells whether its client is alive.
 */
#include "hw/host/HostClaims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/SystemFolder.h"

namespace kova::hw {

namespace fs = std::filesystem;

namespace {

// Numbers the clients within one process, since the process id alone would give two of them the
// same file name.
std::atomic<unsigned> clientsOfThisProcess{0};

// The claims in a client's file; lines that cannot be read are passed over, since the file
// is only ever written by a client of this system.
std::vector<ClaimSpan> readSpans(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n) {
        text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<ClaimSpan> spans;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned owner = 0;
        // Room for "memory" and its terminator; %7s below stops before the end of the array.
        char kind[8] = {};
        ClaimSpan span;
        // A line counts only if all four fields are read: "7 port 0x3f8 0x3ff" gives a port span.
        // The owner is parsed but not kept, as a conflict depends only on the range.
        if (std::sscanf(line.c_str(), "%u %7s %" SCNx64 " %" SCNx64, &owner, kind, &span.first,
                        &span.last) == 4) {
            span.port = std::string(kind) == "port";
            spans.push_back(span);
        }
    }
    return spans;
}

}  // namespace

HostClaims::HostClaims(fs::path runDir)
    : folder_(runDir / "host-claims"), lockFile_(runDir / "host-claims.lock") {}

HostClaims::~HostClaims() {
    // ownFd_ is set only once the file is created and locked, so a client that never claimed has
    // nothing to remove. Closing the descriptor gives up the lock.
    if (ownFd_ >= 0) {
        ::unlink(ownFile_.c_str());
        ::close(ownFd_);
    }
}

Status HostClaims::openOwnFile() {
    // The file is made at the first claim and kept; later calls stop here.
    if (ownFd_ >= 0) {
        return {};
    }
    if (Status made = platform::paths::ensureSystemFolder(folder_); !made) {
        return made;
    }
    ownFile_ =
        folder_ / (std::to_string(::getpid()) + "-" + std::to_string(++clientsOfThisProcess));
    // O_TRUNC drops claims left by an earlier process with the same id, and O_NOFOLLOW refuses a
    // symbolic link in the file's place.
    int fd = ::open(ownFile_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return platform::errnoError("cannot create the claims file " + ownFile_.string());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The error is built before close, which could change errno.
        Error error = platform::errnoError("cannot lock the claims file " + ownFile_.string());
        ::close(fd);
        return error;
    }
    ownFd_ = fd;
    return {};
}

Result<std::vector<ClaimSpan>> HostClaims::othersHeld() {
    std::vector<ClaimSpan> held;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder_, ec)) {
        // flock treats a second open of the same file as another holder, so our own claims would
        // come back as someone else's.
        if (entry.path() == ownFile_) {
            continue;
        }
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;  // removed meanwhile by a client that found it stale
        }
        // A shared lock is refused while the client holds its exclusive one; LOCK_NB makes that an
        // answer instead of a wait.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Nobody holds the file: its client went away, and so did its claims.
            ::unlink(entry.path().c_str());
        } else {
            std::vector<ClaimSpan> spans = readSpans(fd);
            held.insert(held.end(), spans.begin(), spans.end());
        }
        ::close(fd);
    }
    return held;
}

Status HostClaims::writeOwnFile() {
    std::string text;
    // Writes out the claims of all owners, since the file is replaced as a whole.
    for (const auto &[owner, spans] : held_) {
        for (const ClaimSpan &span : spans) {
            char line[96];
            std::snprintf(line, sizeof line, "%u %s 0x%" PRIx64 " 0x%" PRIx64 "\n", owner,
                          span.port ? "port" : "memory", span.first, span.last);
            text += line;
        }
    }
    // Without the truncation, a shorter text would leave old lines behind its end.
    if (::ftruncate(ownFd_, 0) != 0 ||
        ::pwrite(ownFd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return platform::errnoError("cannot write the claims file " + ownFile_.string());
    }
    return {};
}

Result<ClaimAnswer> HostClaims::claim(uint32_t owner, const std::vector<ClaimSpan> &wanted) {
    if (Status opened = openOwnFile(); !opened) {
        return opened.error();
    }
    // Kept to the end of the function, so that no other client can claim between the check and the
    // record.
    auto lock = platform::FileLock::acquire(lockFile_);
    if (!lock) {
        return lock.error();
    }
    auto others = othersHeld();
    if (!others) {
        return others.error();
    }
    for (const ClaimSpan &span : wanted) {
        for (const ClaimSpan &other : *others) {
            // Both ends belong to a span: 0x3f8-0x3ff meets 0x3ff-0x400 but not 0x400-0x407. Ports
            // and memory are separate spaces and never conflict.
            if (other.port == span.port && span.first <= other.last && other.first <= span.last) {
                return clientConflict(span, other);
            }
        }
    }
    // A copy to go back to if the file cannot be written.
    const auto earlier = held_;
    if (wanted.empty()) {
        held_.erase(owner);
    } else {
        held_[owner] = wanted;
    }
    if (Status written = writeOwnFile(); !written) {
        held_ = earlier;
        return written.error();
    }
    return ClaimAnswer{};
}

}  // namespace kova::hw
