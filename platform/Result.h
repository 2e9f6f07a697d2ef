#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kova::platform {

// Windows error numbers that the platform layer reports and the tools print. Only the numbers
// this system uses are named; they keep their Windows values because the tools' messages
// and callers compare them.
namespace winerror {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kInvalidFunction = 1;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kInvalidData = 13;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kDirNotEmpty = 145;
inline constexpr uint32_t kFilenameTooLong = 206;
inline constexpr uint32_t kMoreData = 234;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kRegistryCorrupt = 1015;
inline constexpr uint32_t kKeyDeleted = 1018;
inline constexpr uint32_t kServiceRequestTimeout = 1053;
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceNotActive = 1062;
inline constexpr uint32_t kServiceMarkedForDelete = 1072;
inline constexpr uint32_t kServiceExists = 1073;
inline constexpr uint32_t kDeviceNotConnected = 1167;
}  // namespace winerror

// A failure: the Windows error number a caller may test, and a sentence for a person.
struct Error {
    uint32_t code = winerror::kGenFailure;
    std::string message;
};

// The errno of a failed system call as the nearest Windows error number.
uint32_t winErrorFromErrno(int err);

// An Error from the current errno, with a message "what: strerror".
Error errnoError(const std::string &what);

// A value or the Error that prevented it. Errors cross layers as values; nothing throws.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(state_); }
    const T &value() const & { return std::get<0>(state_); }
    T &&value() && { return std::get<0>(std::move(state_)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

using Status = Result<void>;

}  // namespace kova::platform
