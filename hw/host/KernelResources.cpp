/*
 * Turns one kernel resource listing into a flat vector of ranges and searches that vector for
 * whatever blocks a wanted range. parseKernelRanges goes through the text line by line, keeps the
 * nesting only as a depth number and marks containers by their name. kernelHolder then passes over
 * the containers, so what it returns is a range that takes up addresses itself.
 */
#include "hw/host/KernelResources.h"

#include <cinttypes>
#include <cstdio>
#include <regex>

namespace kova::hw {

namespace {

bool holdsNothing(const std::string &name) {
    static const std::regex pciFunction("[0-9a-fA-F]{4}:[0-9a-fA-F]{2}:[0-9a-fA-F]{2}\\.[0-7]");
    return name.rfind("PCI Bus", 0) == 0 || std::regex_match(name, pciFunction);
}

}  // namespace

Result<std::vector<KernelRange>> parseKernelRanges(std::string_view text,
                                                   const std::string &source) {
    std::vector<KernelRange> ranges;
    bool anyAddress = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.find_first_not_of(' ') == std::string::npos) {
            continue;
        }
        KernelRange range;
        const size_t indent = line.find_first_not_of(' ');
        range.depth = static_cast<unsigned>(indent / 2);
        int nameAt = -1;
        // %n is not counted in sscanf's result, so 2 means that both addresses were read. nameAt
        // stays at -1 when the " : " after them is missing, which tells such a line from a good
        // one.
        if (std::sscanf(line.c_str() + indent, "%" SCNx64 "-%" SCNx64 " : %n", &range.first,
                        &range.last, &nameAt) != 2 ||
            nameAt < 0 || range.last < range.first) {
            return Error{platform::winerror::kInvalidData,
                         "line " + std::to_string(lineNumber) + " of " + source +
                             " is not a range \"FIRST-LAST : NAME\""};
        }
        range.name = line.substr(indent + static_cast<size_t>(nameAt));
        range.container = holdsNothing(range.name);
        anyAddress = anyAddress || range.last != 0;
        ranges.push_back(std::move(range));
    }
    // Only a listing with lines in it can count as hidden: empty text gives an empty vector.
    if (!ranges.empty() && !anyAddress) {
        return Error{platform::winerror::kAccessDenied,
                     "the kernel hides the addresses in " + source +
                         " - run as root or give the program CAP_SYS_ADMIN"};
    }
    return ranges;
}

std::optional<KernelRange> kernelHolder(const std::vector<KernelRange> &ranges, uint64_t first,
                                        uint64_t last) {
    for (const KernelRange &range : ranges) {
        if (!range.container && range.first <= last && first <= range.last) {
            return range;
        }
    }
    return std::nullopt;
}

}  // namespace kova::hw
