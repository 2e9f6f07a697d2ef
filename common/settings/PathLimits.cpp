/*
 * Checks a path against the system's limits, first as a whole and then name by name between
 * slashes. Lengths are counted in bytes, so a non-ASCII character may count more than once.
 */
#include "common/settings/PathLimits.h"

#include <climits>
#include <string>

namespace kova::settings {

// PATH_MAX and NAME_MAX count the terminator and exclude it respectively.
std::size_t maxPathLength() {
    // With a PATH_MAX of 4096 this gives 4095, leaving room for the terminator.
    return PATH_MAX - 1;
}
std::size_t maxNameLength() {
    return NAME_MAX;
}

platform::Status checkPathFits(std::string_view path) {
    if (path.size() > maxPathLength()) {
        return platform::Error{platform::winerror::kFilenameTooLong,
                               "The path name is " + std::to_string(path.size()) +
                                   " characters long; this system allows at most " +
                                   std::to_string(maxPathLength()) + "."};
    }
    std::size_t start = 0;
    // For "/ab" the names are "" and "ab"; start then becomes 4 and passes the size 3, ending the
    // loop. Equality is allowed so that a trailing slash yields one last empty name.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end - start > maxNameLength()) {
            return platform::Error{platform::winerror::kFilenameTooLong,
                                   "A name in the path is " + std::to_string(end - start) +
                                       " characters long; this system allows at most " +
                                       std::to_string(maxNameLength()) + " for one name: \"" +
                                       std::string(path.substr(start, 40)) + "...\"."};
        }
        start = end + 1;
    }
    return {};
}

}  // namespace kova::settings
