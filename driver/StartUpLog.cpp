#include "driver/StartUpLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/SystemFolder.h"

namespace kova::driver {

std::string StartUpLogWriter::formatRecord(std::string_view message) {
    platform::LocalTime t = platform::clock().localTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "\n%u/%u/%u %u:%u:%u ", t.day, t.month, t.year, t.hour,
                  t.minute, t.second);
    std::string record(stamp);
    record.append(message);
    return record;
}

void StartUpLogWriter::record(std::string_view message) {
    std::lock_guard lock(mutex_);
    sink_.append(formatRecord(message));
}

void FileLogSink::append(std::string_view record) {
    // The log's folder must be one only root (or the driver's own user) can change, and the
    // log itself is never reached through a link: a planted one would make the driver append
    // to a file of another's choosing.
    if (!platform::paths::ensureSystemFolder(std::filesystem::path(path_).parent_path())) {
        return;
    }
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    size_t written = 0;
    while (written < record.size()) {
        ssize_t n = ::write(fd, record.data() + written, record.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace kova::driver
