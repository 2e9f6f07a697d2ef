#include "platform/NamedMutex.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/MutexFile.h"
#include "platform/MutexQueue.h"

namespace kova::platform {

// The state of one name in this process, shared by every NamedMutex opened with it: the
// mapped file, and which thread of the process holds the mutex how many times. The file is
// mapped once per process; each waiting thread takes its own place in the queue.
struct NamedMutex::Shared {
    std::string name;
    std::unique_ptr<MutexFile> file;
    std::mutex guard;
    uint64_t owner = 0;  // the owning thread's token; 0: no thread of this process
    uint32_t depth = 0;
    int32_t slot = mutexfile::kNoSlot;
};

namespace {

std::mutex registryGuard;
std::map<std::string, std::weak_ptr<NamedMutex::Shared>> openNames;

bool validName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A number for the calling thread that no other thread ever has, in this process or in a
// child forked from it. A thread id may be reused after its thread ended, and a thread that
// ended owning a mutex must not let a later thread with the same id count as its owner; a
// forked child's thread is a copy of the parent's and owns nothing.
std::atomic<uint64_t> nextToken{1};
thread_local uint64_t token = 0;

void renewTokenInChild() { token = nextToken.fetch_add(1); }

uint64_t threadToken() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, renewTokenInChild) == 0;
    (void)registered;
    if (token == 0) {
        token = nextToken.fetch_add(1);
    }
    return token;
}

}  // namespace

Result<NamedMutex> NamedMutex::open(const std::string &name) {
    if (!validName(name)) {
        return Error{winerror::kInvalidName, "invalid mutex name: " + name};
    }
    std::lock_guard lock(registryGuard);
    if (auto existing = openNames[name].lock()) {
        return NamedMutex(existing);
    }
    auto file = MutexFile::open(name);
    if (!file) {
        return file.error();
    }
    auto shared = std::make_shared<Shared>();
    shared->name = name;
    shared->file = std::move(file.value());
    openNames[name] = shared;
    return NamedMutex(shared);
}

NamedMutex::NamedMutex(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
NamedMutex::NamedMutex(NamedMutex &&) noexcept = default;
NamedMutex &NamedMutex::operator=(NamedMutex &&) noexcept = default;
NamedMutex::~NamedMutex() = default;

const std::string &NamedMutex::name() const { return shared_->name; }

WaitResult NamedMutex::wait(uint32_t timeoutMs) {
    Shared &s = *shared_;
    const uint64_t me = threadToken();
    {
        std::lock_guard lock(s.guard);
        if (s.owner == me) {
            ++s.depth;
            return WaitResult::Acquired;
        }
    }
    int32_t slot = mutexfile::kNoSlot;
    WaitResult result = mutexqueue::acquire(s.file->layout(), timeoutMs, &slot);
    if (result == WaitResult::Acquired) {
        // A thread of this process that ended owning the mutex is replaced here.
        std::lock_guard lock(s.guard);
        s.owner = me;
        s.depth = 1;
        s.slot = slot;
    }
    return result;
}

bool NamedMutex::release() {
    Shared &s = *shared_;
    std::lock_guard lock(s.guard);
    if (s.owner != threadToken() || s.depth == 0) {
        return false;
    }
    if (--s.depth == 0) {
        s.owner = 0;
        mutexqueue::release(s.file->layout(), s.slot);
        s.slot = mutexfile::kNoSlot;
    }
    return true;
}

}  // namespace kova::platform
