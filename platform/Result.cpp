/*
 * Translates a failed system call's errno into the layer's Windows error numbers: errnoError()
 * picks up the current errno, maps it through winErrorFromErrno() and adds the system's own text
 * to the message.
 */
#include "platform/Result.h"

#include <cerrno>
#include <cstring>

namespace kova::platform {

uint32_t winErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return winerror::kSuccess;
        case ENOENT:
        case ENOTDIR:
            return winerror::kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return winerror::kAccessDenied;
        case EBADF:
            return winerror::kInvalidHandle;
        case EINVAL:
            return winerror::kInvalidParameter;
        case ENAMETOOLONG:
            return winerror::kFilenameTooLong;
        case ETIMEDOUT:
            return winerror::kWaitTimeout;
        case ENOTEMPTY:
            return winerror::kDirNotEmpty;
        default:
            return winerror::kGenFailure;
    }
}

Error errnoError(const std::string &what) {
    // Copied first, because building the message below may allocate memory and change errno.
    int err = errno;
    return Error{winErrorFromErrno(err), what + ": " + std::strerror(err)};
}

}  // namespace kova::platform
