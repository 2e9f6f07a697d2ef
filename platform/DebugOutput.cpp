/*
 * Splits debug text into lines and writes each as a prefixed record to standard error or a file.
 * The environment setting is read on each call, and a file target is opened and closed within that
 * call.
 */
#include "platform/DebugOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/Environment.h"

namespace kova::platform {

namespace {

constexpr std::string_view kPrefix = "kova-debug: ";

// Each line goes out with one write, so lines of several processes appending to one file
// never mix within a line.
void writeLine(int fd, std::string_view line) {
    std::string record;
    record.reserve(kPrefix.size() + line.size() + 1);
    record.append(kPrefix).append(line).push_back('\n');
    const char *data = record.data();
    size_t left = record.size();
    // After a short write, the loop resumes at the first unsent byte.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

bool debugOutputWanted() {
    return env::get(env::kDebug).has_value();
}

void debugOutput(std::string_view text) {
    auto target = env::get(env::kDebug);
    if (!target) {
        return;
    }
    bool toStderr = target->empty() || *target == "1" || *target == "stderr";
    int fd = toStderr ? 2 : ::open(target->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    while (!text.empty()) {
        size_t end = text.find('\n');
        writeLine(fd, text.substr(0, end));
        // "a\n\nb" gives the records "a", "" and "b"; after a trailing newline nothing is left, so
        // no extra empty record follows.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (!toStderr) {
        ::close(fd);
    }
}

}  // namespace kova::platform
