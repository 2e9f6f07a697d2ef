/*
 * Creates, maps and releases the shared memory through which a device's client and server exchange
 * frames, and lets either side sleep on its state word. The server's create() seals the memory and
 * fills in the layout; the client's attach() maps the same memory and checks that layout. Mapping
 * and descriptor are released separately, so the descriptor can go early while the mapping lives
 * on. The deadline helpers turn one end time into the timeouts that poll() and the futex take.
 */
#include "platform/DeviceRing.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace kova::platform {

namespace {

long futex(uint8_t *word, int op, uint32_t value, const timespec *timeout) {
    // The area is shared between processes: no FUTEX_PRIVATE_FLAG.
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, timeout, nullptr, 0);
}

Result<uint8_t *> mapArea(int fd) {
    void *p = ::mmap(nullptr, kRingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        return errnoError("cannot map a device ring");
    }
    return static_cast<uint8_t *>(p);
}

}  // namespace

// Rounds up: with 0.4 ms left it gives 1, where rounding down would give 0 and make a polling loop
// spin until the end. The upper clamp keeps a far deadline within int.
int WaitDeadline::pollTimeout() const {
    if (unlimited_) {
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

std::chrono::nanoseconds WaitDeadline::leftAtMost(std::chrono::nanoseconds cap) const {
    if (unlimited_) {
        return cap;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end_ - Clock::now());
    return std::clamp(left, std::chrono::nanoseconds(0), cap);
}

DeviceRing::~DeviceRing() {
    release();
}

// The source is left without mapping or descriptor, so its destructor does not release them a
// second time.
DeviceRing::DeviceRing(DeviceRing &&other) noexcept : base_(other.base_), fd_(other.fd_) {
    other.base_ = nullptr;
    other.fd_ = -1;
}

DeviceRing &DeviceRing::operator=(DeviceRing &&other) noexcept {
    if (this != &other) {
        release();
        base_ = other.base_;
        fd_ = other.fd_;
        other.base_ = nullptr;
        other.fd_ = -1;
    }
    return *this;
}

void DeviceRing::closeDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the descriptor as gone, so release() does not close a number that may by then
        // belong to another open file.
        fd_ = -1;
    }
}

void DeviceRing::release() {
    if (base_ != nullptr) {
        ::munmap(base_, kRingSize);
        base_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<DeviceRing> DeviceRing::create() {
    int fd = ::memfd_create("kova-device-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return errnoError("cannot create a device ring");
    }
    // Sealed at its size before anyone else sees it, so no client can make the server's
    // accesses fault by shrinking it.
    if (::ftruncate(fd, kRingSize) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        Error error = errnoError("cannot size a device ring");
        ::close(fd);
        return error;
    }
    auto base = mapArea(fd);
    if (!base) {
        ::close(fd);
        return base.error();
    }
    DeviceRing ring(*base, fd);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(*base)).store(kRingMagic);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(*base + 0x10))
        .store(static_cast<uint32_t>(kRingFrameCapacity));
    ring.publish(RingState::Idle);
    return ring;
}

// Owns fd from the start: the early exits close it by hand, and once ring exists its destructor
// does, also on the layout error.
Result<DeviceRing> DeviceRing::attach(int fd) {
    struct stat info {};
    // Checked before mapping, since touching pages past the end of the file would raise SIGBUS.
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < kRingSize) {
        ::close(fd);
        return Error{winerror::kInvalidData, "the device ring has the wrong size"};
    }
    auto base = mapArea(fd);
    if (!base) {
        ::close(fd);
        return base.error();
    }
    DeviceRing ring(*base, fd);
    uint32_t magic = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(*base)).load();
    uint32_t capacity =
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(*base + 0x10)).load();
    if (magic != kRingMagic || capacity != kRingFrameCapacity) {
        return Error{winerror::kInvalidData, "the device ring has the wrong layout"};
    }
    return ring;
}

// The kernel compares the word with seen before it sleeps, so a change made after the caller's
// look is not slept through. The span is split for timespec: 1.5 s becomes 1 s and 500000000 ns.
void DeviceRing::sleepWhile(uint32_t seen, std::chrono::nanoseconds span) const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec timeout{static_cast<time_t>(seconds.count()),
                     static_cast<long>((span - seconds).count())};
    futex(base_ + 0x04, FUTEX_WAIT, seen, &timeout);
}

void DeviceRing::wake() const {
    futex(base_ + 0x04, FUTEX_WAKE, INT_MAX, nullptr);
}

}  // namespace kova::platform
