/*
 * Words claimed ranges and conflicts as text. Neither conflict builder compares the ranges, so the
 * caller must have found the overlap already.
 */
#include "hw/Resources.h"

#include <cstdio>

namespace kova::hw {

std::string describeSpan(const ClaimSpan &span) {
    // The longest text, memory with two 16-digit addresses, takes 44 characters and the
    // terminator.
    char text[80];
    std::snprintf(text, sizeof text, "%s 0x%llX-0x%llX", span.port ? "ports" : "memory",
                  static_cast<unsigned long long>(span.first),
                  static_cast<unsigned long long>(span.last));
    return text;
}

ClaimAnswer driverConflict(const ClaimSpan &wanted, const ClaimSpan &held,
                           const std::string &holder) {
    std::string detail = describeSpan(wanted) + " overlap " + describeSpan(held) +
                         " held by another driver of the machine";
    if (!holder.empty()) {
        detail += " (" + holder + ")";
    }
    return {true, detail};
}

ClaimAnswer clientConflict(const ClaimSpan &wanted, const ClaimSpan &held) {
    return {true,
            describeSpan(wanted) + " overlap " + describeSpan(held) + " claimed by another client"};
}

}  // namespace kova::hw
