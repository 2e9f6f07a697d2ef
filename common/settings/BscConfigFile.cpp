/*
 * Moves the raw bytes of a card configuration between a record in memory and a file. Both
 * directions put the name through the same check first, so a bad name fails before a file is
 * touched. Loading collects the bytes in a local buffer and changes the record only after the read
 * has succeeded; saving hands the whole record to an atomic file replacement.
 */
#include "common/settings/BscConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "common/settings/PathLimits.h"
#include "platform/AtomicFile.h"

namespace kova::settings {

namespace {

platform::Status checkName(std::string_view path) {
    if (path.empty()) {
        return platform::Error{platform::winerror::kFileNotFound,
                               "No configuration file name is set."};
    }
    return checkPathFits(path);
}

// Reads until count bytes are in or the file ends; -1 on a read error.
ssize_t readUpTo(int fd, uint8_t *buffer, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        // One read may deliver less than asked: 20 bytes and then 28 make up 48. A call
        // interrupted by a signal is repeated.
        const ssize_t n = ::read(fd, buffer + total, count - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

platform::Result<std::size_t> loadBscConfigFile(std::string_view path,
                                                protocol::BscConfig &record) {
    if (platform::Status fits = checkName(path); !fits) {
        return fits.error();
    }
    const std::string name(path);
    // Opening a folder read-only succeeds on Linux; it is the read that then fails.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return platform::errnoError("cannot open " + name);
    }
    std::array<uint8_t, protocol::kBscConfigSize> buffer{};
    const ssize_t got = readUpTo(fd, buffer.data(), buffer.size());
    // The error is built before the close, which could overwrite errno.
    const platform::Error failure =
        got < 0 ? platform::errnoError("cannot read " + name) : platform::Error{};
    ::close(fd);
    if (got < 0) {
        return failure;
    }
    // Only the bytes really read are passed on, so the zeros filling the rest of the buffer never
    // reach the record.
    return record.assignPrefix(
        std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
}

platform::Status saveBscConfigFile(std::string_view path, const protocol::BscConfig &record) {
    if (platform::Status fits = checkName(path); !fits) {
        return fits;
    }
    const auto &bytes = record.bytes();
    return platform::replaceFileContent(
        std::string(path),
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

}  // namespace kova::settings
