#pragma once

#include <exception>

namespace kova::vexa {

// Runs the body of an exported call. No exception may cross the C interface: one that
// escapes the library's own code (memory exhausted) turns into the call's failure result.
template <class R, class Body>
R guarded(R failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace kova::vexa
