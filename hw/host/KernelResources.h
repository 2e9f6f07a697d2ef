#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/Mapping.h"

namespace kova::hw {

// What the kernel already holds, as /proc/iomem and /proc/ioports list it: one range a line,
// "FIRST-LAST : NAME" in hexadecimal, indented two blanks per level below the range that
// contains it. A reader without CAP_SYS_ADMIN (when the file was opened) sees every address
// as zero.
struct KernelRange {
    uint64_t first = 0;
    uint64_t last = 0;
    std::string name;
    unsigned depth = 0;
    // The range only says where something may sit, and holds nothing itself: a PCI bus
    // window ("PCI Bus 0000:00") or the region a PCI function was given ("0000:02:0b.0").
    // What a driver takes of either is listed below it.
    bool container = false;
};

// The ranges of one such text; source names the file in messages. Refused when a line
// cannot be read or when every address is hidden.
Result<std::vector<KernelRange>> parseKernelRanges(std::string_view text,
                                                   const std::string &source);

// The first range that holds something and overlaps first-last.
std::optional<KernelRange> kernelHolder(const std::vector<KernelRange> &ranges, uint64_t first,
                                        uint64_t last);

}  // namespace kova::hw
