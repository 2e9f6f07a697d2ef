/*
 * Creates, attaches and decodes the memory shared by the simulated machine and its bus clients.
 * The machine creates the arena and publishes windows and CPU states in its tables; clients
 * attach, decode each address from those tables and touch card memory directly. Table entries,
 * counters and doorbell words are read and written through atomic references, since several
 * processes may use them at once. Doorbells combine a mask, saying who rang, with a sequence
 * number that serves as the futex word the machine sleeps on.
 */
#include "hw/MachineArena.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>

namespace kova::hw {

namespace {

constexpr uint64_t kMagic = 0x314D454D41564F4BULL;  // "KOVAMEM1"
constexpr uint32_t kLayoutVersion = 1;
constexpr uint64_t kOffMagic = 0x000;
constexpr uint64_t kOffVersion = 0x008;  // u32 version, u32 ISA count
constexpr uint64_t kOffCounts = 0x010;   // u32 T440 CPU count
constexpr uint64_t kOffFileSize = 0x018;
constexpr uint64_t kOffStrays = 0x020;
constexpr uint64_t kOffDoorbellSeq = 0x028;  // u32 sequence, u32 waiting
constexpr uint64_t kOffDoorbellMask = 0x030;
constexpr uint64_t kOffIsaTable = 0x100;
constexpr uint64_t kOffCpuTable = 0x300;
// 32 entries of 16 bytes take 0x200, so the ISA table ends exactly where the CPU table starts at
// 0x300. Raising a card limit means moving the offsets that follow.
constexpr uint64_t kEntrySize = 16;
constexpr uint64_t kOffDoorbellOffsets = 0x800;
constexpr uint64_t kOffMemory = 0x1000;

constexpr uint64_t kIsaDecoded = 1ULL << 40;
constexpr uint64_t kIsaDoorbell = 1ULL << 41;
constexpr uint64_t kCpuEnabled = 1ULL << 0;
constexpr uint64_t kCpuDoorbell = 1ULL << 1;
constexpr uint64_t kCpuStuck = 1ULL << 2;

// One ISA card and one CPU give 0x1000 + 0x10000 + 0x40000 = 0x51000. attach() compares this with
// the file's size.
uint64_t arenaSize(unsigned isaCards, unsigned cpus) {
    return kOffMemory + uint64_t{isaCards} * kIsaMemorySize + uint64_t{cpus} * kT440MemorySize;
}

// The offset must be aligned for T, as std::atomic_ref requires.
template <class T>
std::atomic_ref<T> at(uint8_t *base, uint64_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T *>(base + offset));
}

// For FUTEX_WAIT value is the content the word must still have; for FUTEX_WAKE it is how many
// waiters to wake. Callers must not add FUTEX_PRIVATE_FLAG, because waiter and waker can be
// different processes.
long futex(uint32_t *word, int op, uint32_t value, const timespec *timeout) {
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

Result<uint8_t *> mapShared(int fd, uint64_t size) {
    int flags = fd < 0 ? MAP_SHARED | MAP_ANONYMOUS : MAP_SHARED;
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (p == MAP_FAILED) {
        return platform::errnoError("cannot map the machine's memory");
    }
    return static_cast<uint8_t *>(p);
}

}  // namespace

Result<MachineArena> MachineArena::create(const std::filesystem::path &file, unsigned isaCards,
                                          unsigned t440Cpus) {
    // The limits keep each table entry inside its own area of the header.
    if (isaCards > kMaxIsaCards || t440Cpus > kMaxT440Cpus) {
        return Error{platform::winerror::kInvalidParameter, "too many cards for one machine"};
    }
    uint64_t size = arenaSize(isaCards, t440Cpus);
    int fd = -1;
    if (!file.empty()) {
        ::unlink(file.c_str());
        // The old file was unlinked, so processes still mapping it keep their own bytes, and
        // O_EXCL insists on a new one. The umask can narrow the mode given here, hence the fchmod
        // that follows.
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd < 0) {
            return platform::errnoError("cannot create " + file.string());
        }
        ::fchmod(fd, 0660);
        // Growing the file fills it with zeros, so the tables start with no window decoded and no
        // CPU enabled.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // Built before close, which could overwrite errno.
            Error error = platform::errnoError("cannot size " + file.string());
            ::close(fd);
            return error;
        }
    }
    // The mapping outlives the descriptor, which can be closed whether or not this succeeded.
    Result<uint8_t *> mapped = mapShared(fd, size);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!mapped) {
        return mapped.error();
    }
    MachineArena arena;
    // From here the object owns the mapping, and its destructor unmaps it.
    arena.base_ = *mapped;
    arena.size_ = size;
    arena.isaCards_ = isaCards;
    arena.t440Cpus_ = t440Cpus;
    at<uint32_t>(arena.base_, kOffVersion).store(kLayoutVersion);
    at<uint32_t>(arena.base_, kOffVersion + 4).store(isaCards);
    at<uint32_t>(arena.base_, kOffCounts).store(t440Cpus);
    at<uint64_t>(arena.base_, kOffFileSize).store(size);
    // The magic goes in last: a client that sees it sees a complete header.
    at<uint64_t>(arena.base_, kOffMagic).store(kMagic, std::memory_order_release);
    return arena;
}

Result<MachineArena> MachineArena::attach(const std::filesystem::path &file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return platform::errnoError("cannot open " + file.string());
    }
    struct stat info {};
    // The file must hold at least the whole header, because touching mapped pages past its end
    // raises SIGBUS.
    if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kOffMemory)) {
        ::close(fd);
        return Error{platform::winerror::kInvalidData,
                     file.string() + " is not a machine's memory"};
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    Result<uint8_t *> mapped = mapShared(fd, size);
    ::close(fd);
    if (!mapped) {
        return mapped.error();
    }
    MachineArena arena;
    arena.base_ = *mapped;
    arena.size_ = size;
    // Pairs with the release store in create(): once the magic is seen, the other header fields
    // are complete.
    uint64_t magic = at<uint64_t>(arena.base_, kOffMagic).load(std::memory_order_acquire);
    uint32_t version = at<uint32_t>(arena.base_, kOffVersion).load();
    uint32_t isa = at<uint32_t>(arena.base_, kOffVersion + 4).load();
    uint32_t cpus = at<uint32_t>(arena.base_, kOffCounts).load();
    uint64_t recorded = at<uint64_t>(arena.base_, kOffFileSize).load();
    // The size must match both the recorded one and the one computed from the counts, so that card
    // memory located by those counts lies inside the mapping. On refusal the local arena unmaps
    // itself.
    if (magic != kMagic || version != kLayoutVersion || isa > kMaxIsaCards || cpus > kMaxT440Cpus ||
        recorded != size || arenaSize(isa, cpus) != size) {
        return Error{platform::winerror::kInvalidData,
                     file.string() + " is not a machine's memory of this version"};
    }
    arena.isaCards_ = isa;
    arena.t440Cpus_ = cpus;
    return arena;
}

MachineArena::~MachineArena() {
    release();
}

// The member defaults leave base_ null, so the assignment has nothing of its own to release.
MachineArena::MachineArena(MachineArena &&other) noexcept {
    *this = std::move(other);
}

MachineArena &MachineArena::operator=(MachineArena &&other) noexcept {
    if (this != &other) {
        release();
        base_ = other.base_;
        size_ = other.size_;
        isaCards_ = other.isaCards_;
        t440Cpus_ = other.t440Cpus_;
        // Leaves the source without a mapping, so that only one object ever unmaps it.
        other.base_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void MachineArena::release() {
    if (base_ != nullptr) {
        ::munmap(base_, size_);
        base_ = nullptr;
    }
}

uint64_t *MachineArena::word(uint64_t offset) const {
    return reinterpret_cast<uint64_t *>(base_ + offset);
}

// The card number isn't checked here; it must be below isaCards().
std::span<uint8_t> MachineArena::isaMemory(unsigned card) const {
    return {base_ + kOffMemory + uint64_t{card} * kIsaMemorySize, kIsaMemorySize};
}

// CPU memory follows all ISA memory. With two ISA cards, CPU 1 starts at 0x1000 + 0x20000 +
// 0x40000 = 0x61000.
std::span<uint8_t> MachineArena::cpuMemory(unsigned cpu) const {
    return {
        base_ + kOffMemory + uint64_t{isaCards_} * kIsaMemorySize + uint64_t{cpu} * kT440MemorySize,
        kT440MemorySize};
}

// Packs everything into one 64-bit word, so a client never sees a new base with an old page. Base
// 0xD0000, page 3 and a doorbell give 0x303000D0000. Without a base the decoded bit stays clear
// and the card shows nowhere.
void MachineArena::setIsaWindow(unsigned card, std::optional<uint32_t> base, unsigned page,
                                bool doorbell) {
    uint64_t state = (uint64_t{page} & 7) << 32;
    if (base) {
        state |= *base | kIsaDecoded;
    }
    if (doorbell) {
        state |= kIsaDoorbell;
    }
    at<uint64_t>(base_, kOffIsaTable + card * kEntrySize).store(state, std::memory_order_release);
}

void MachineArena::setCpu(unsigned cpu, PhysAddr memoryBase, bool enabled,
                          std::optional<uint32_t> stuckOffset, bool doorbell) {
    // An enabled CPU with a doorbell and a stuck byte at 0x1234 gives 0x0000123400000007.
    uint64_t state = (enabled ? kCpuEnabled : 0) | (doorbell ? kCpuDoorbell : 0);
    if (stuckOffset) {
        state |= kCpuStuck | (uint64_t{*stuckOffset} << 32);
    }
    uint64_t entry = kOffCpuTable + cpu * kEntrySize;
    at<uint64_t>(base_, entry).store(memoryBase, std::memory_order_release);
    at<uint64_t>(base_, entry + 8).store(state, std::memory_order_release);
}

void MachineArena::setDoorbellOffset(bool isa, unsigned index, std::optional<uint32_t> offset) {
    // Stored plus one, since 0 means that every write rings; offset 0 is therefore stored as 1.
    // CPU 3 uses slot 35, at 0x800 + 140 = 0x88C.
    at<uint32_t>(base_, kOffDoorbellOffsets + 4 * (isa ? index : 32 + index))
        .store(offset ? *offset + 1 : 0, std::memory_order_release);
}

// Looks through the ISA windows for addresses in the ISA area and through the CPU memories for all
// others. A Memory result has a run of at least 1, which callers rely on to advance. The answer
// holds only for the moment, as the machine may change the tables right after.
ArenaDecode MachineArena::decode(PhysAddr address) const {
    auto doorbellAt = [&](int doorbell) -> int64_t {
        uint32_t stored = at<uint32_t>(base_, kOffDoorbellOffsets + 4 * static_cast<uint64_t>(doorbell))
                              .load(std::memory_order_acquire);
        return stored == 0 ? -1 : int64_t{stored} - 1;
    };
    ArenaDecode result;
    if (address >= kIsaAreaStart && address < kIsaAreaEnd) {
        // When windows overlap, the card with the lowest number answers.
        for (unsigned card = 0; card < isaCards_; ++card) {
            uint64_t state = at<uint64_t>(base_, kOffIsaTable + card * kEntrySize)
                                 .load(std::memory_order_acquire);
            uint64_t windowBase = state & 0xFFFFFFFFULL;
            if ((state & kIsaDecoded) == 0 || address < windowBase ||
                address >= windowBase + kIsaWindowSize) {
                continue;
            }
            uint64_t page = (state >> 32) & 7;
            uint64_t inWindow = address - windowBase;
            result.kind = ArenaDecode::Kind::Memory;
            // With base 0xD0000 and page 3, address 0xD0010 shows card offset 3 * 0x2000 + 0x10 =
            // 0x6010, and the run is 0x1FF0 bytes.
            result.bytes = isaMemory(card).data() + page * kIsaWindowSize + inWindow;
            result.run = kIsaWindowSize - inWindow;
            result.offset = page * kIsaWindowSize + inWindow;
            result.doorbell = (state & kIsaDoorbell) != 0 ? static_cast<int>(card) : -1;
            if (result.doorbell >= 0) {
                result.doorbellAt = doorbellAt(result.doorbell);
            }
            return result;
        }
        // The ISA area never falls through to the CPU search below.
        result.kind = ArenaDecode::Kind::Nothing;
        return result;
    }
    for (unsigned cpu = 0; cpu < t440Cpus_; ++cpu) {
        uint64_t entry = kOffCpuTable + cpu * kEntrySize;
        uint64_t memoryBase = at<uint64_t>(base_, entry).load(std::memory_order_acquire);
        if (address < memoryBase || address >= memoryBase + kT440MemorySize) {
            continue;
        }
        uint64_t state = at<uint64_t>(base_, entry + 8).load(std::memory_order_acquire);
        uint64_t offset = address - memoryBase;
        // A run must not cross the stuck byte. With it at 0x100, offset 0xF0 gets a run of 0x10,
        // while offset 0x101 runs to the end of the memory.
        uint64_t run = kT440MemorySize - offset;
        if ((state & kCpuStuck) != 0) {
            uint64_t stuck = state >> 32;
            if (offset == stuck) {
                return result;  // Device: the machine answers the faulty byte
            }
            if (offset < stuck) {
                run = stuck - offset;
            }
        }
        if ((state & kCpuEnabled) == 0) {
            return result;  // Device: the machine counts and answers disabled memory
        }
        result.kind = ArenaDecode::Kind::Memory;
        result.bytes = cpuMemory(cpu).data() + offset;
        result.run = run;
        result.offset = offset;
        // Numbers 32 and up belong to CPUs, matching both the mask bits and the offset slots.
        result.doorbell = (state & kCpuDoorbell) != 0 ? static_cast<int>(32 + cpu) : -1;
        if (result.doorbell >= 0) {
            result.doorbellAt = doorbellAt(result.doorbell);
        }
        return result;
    }
    return result;
}

void MachineArena::ringDoorbell(int doorbell) {
    if (doorbell < 0 || doorbell >= 64) {
        return;
    }
    // The order matters: the bit goes in before the sequence moves, so a machine that notices the
    // new sequence finds the bit. The waiting flag is read last; waitDoorbell() sets it before
    // checking the sequence, so at least one side sees the other and no ring is slept through.
    at<uint64_t>(base_, kOffDoorbellMask).fetch_or(1ULL << doorbell);
    at<uint32_t>(base_, kOffDoorbellSeq).fetch_add(1);
    if (at<uint32_t>(base_, kOffDoorbellSeq + 4).load() != 0) {
        futex(reinterpret_cast<uint32_t *>(base_ + kOffDoorbellSeq), FUTEX_WAKE, INT_MAX, nullptr);
    }
}

void MachineArena::kick() {
    // Changing the sequence also stops a waiter that is just about to sleep. The wake is sent
    // without looking at the waiting flag.
    at<uint32_t>(base_, kOffDoorbellSeq).fetch_add(1);
    futex(reinterpret_cast<uint32_t *>(base_ + kOffDoorbellSeq), FUTEX_WAKE, INT_MAX, nullptr);
}

void MachineArena::countStray() {
    at<uint64_t>(base_, kOffStrays).fetch_add(1);
}

uint64_t MachineArena::strays() const {
    return at<uint64_t>(base_, kOffStrays).load();
}

uint64_t MachineArena::takeDoorbells() {
    // Reads and clears in one step, so a bit set meanwhile lands either in this result or in the
    // next.
    return at<uint64_t>(base_, kOffDoorbellMask).exchange(0);
}

uint32_t MachineArena::doorbellSequence() const {
    // Take this value before takeDoorbells() and pass it to waitDoorbell(); a ring that arrives
    // after the mask was taken then prevents the sleep.
    return at<uint32_t>(base_, kOffDoorbellSeq).load();
}

void MachineArena::waitDoorbell(uint32_t seen, uint64_t timeoutUs) {
    auto waiting = at<uint32_t>(base_, kOffDoorbellSeq + 4);
    waiting.store(1);
    // The kernel compares the word with seen once more before sleeping, which covers a ring
    // between this check and the call. A signal can end the wait early, so callers should look at
    // the mask again whatever the reason for returning.
    if (at<uint32_t>(base_, kOffDoorbellSeq).load() == seen) {
        // 2500000 microseconds become 2 seconds and 500000000 nanoseconds.
        timespec timeout{static_cast<time_t>(timeoutUs / 1000000),
                         static_cast<long>(timeoutUs % 1000000) * 1000L};
        futex(reinterpret_cast<uint32_t *>(base_ + kOffDoorbellSeq), FUTEX_WAIT, seen, &timeout);
    }
    waiting.store(0);
}

}  // namespace kova::hw
