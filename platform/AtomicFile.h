#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Result.h"

namespace kova::platform {

// Replaces the content of a file as a whole: the bytes go to a new file in the same folder,
// which is flushed to disk and then renamed over the old one, so a reader or a crash sees
// either the old content or the new, never a mix. A symbolic link is followed to its target,
// which is replaced; the link stays. A new file gets mode 0644.
Status replaceFileContent(const std::filesystem::path &file, std::string_view content);

// The same for a file whose writers take turns under a lock the caller holds: the new content
// goes to the fixed name FILE.new, so what a killed writer left there is simply reused.
Status replaceLockedFileContent(const std::filesystem::path &file, std::string_view content);

// An exclusive flock on a lock file, held while the object lives. Creates the lock file (and
// its folder) when missing.
class FileLock {
public:
    static Result<FileLock> acquire(const std::filesystem::path &lockFile);
    FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock &operator=(FileLock &&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kova::platform
