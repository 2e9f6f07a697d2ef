/*
 * Reaches the machine's device memory, ports and PCI configuration through the kernel's device,
 * sysfs and procfs files. HostBus::open has to succeed before the other methods are used, since
 * they work from the descriptors and the PCI function records it leaves behind. A memory request
 * is matched to /dev/mem or to a region file and comes back as a mapping over a FileRange. A port
 * byte goes by ioperm where the calling thread has it, and otherwise through /dev/port. A claim is
 * first turned into physical spans, then checked against the kernel's lists, and only then passed
 * to HostClaims.
 */
#include "hw/host/HostBus.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KOVA_HOST_HAS_IOPERM 1
#endif

#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/protocol/T440Identity.h"
#include "hw/MachineArena.h"
#include "hw/host/HostClaims.h"
#include "hw/host/KernelResources.h"
#include "hw/host/PciSysfs.h"
#include "platform/Privileges.h"

namespace kova::hw {

namespace fs = std::filesystem;
namespace winerror = platform::winerror;

namespace {

// The longest result is "0x" and 16 digits, 19 bytes with the terminator, so text cannot overflow.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// "cannot open /dev/mem: permission denied - run as root or give the program CAP_SYS_RAWIO"
Error openError(const fs::path &file, int err, const char *privilege) {
    // The system's message starts with a capital letter; it is lowered because it follows a colon
    // here.
    std::string reason = std::strerror(err);
    if (!reason.empty()) {
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    std::string text = "cannot open " + file.string() + ": " + reason;
    // Only a refusal for lack of rights gets the advice; for a missing file, say, it would
    // mislead.
    if (err == EACCES || err == EPERM) {
        text += std::string(" - ") + privilege;
    }
    return Error{platform::winErrorFromErrno(err), text};
}

constexpr const char *kRawIoPrivilege = "run as root or give the program CAP_SYS_RAWIO";
constexpr const char *kRootPrivilege = "run as root";

// Sole owner of a file descriptor, closed with the object; -1 means none is held.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is set to -1, or both objects would close the same descriptor.
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // The descriptor held before goes to other and is closed when other is destroyed.
    Fd &operator=(Fd &&other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

Result<Fd> openFile(const fs::path &file, int flags, const char *privilege) {
    // O_CLOEXEC keeps these privileged descriptors out of programs the process may start.
    int fd = ::open(file.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return openError(file, errno, privilege);
    }
    return Fd(fd);
}

// The whole text of a procfs list, read again from its start on every call: the file stays
// open from the bus's opening on, since the kernel shows the addresses to the privilege the
// opener had.
Result<std::string> readWhole(const Fd &fd, const fs::path &file) {
    // The read position belongs to the descriptor, so two readers at once would each get parts of
    // the text. claimResources calls this with claimMutex_ held.
    if (::lseek(fd.get(), 0, SEEK_SET) < 0) {
        return platform::errnoError("cannot read " + file.string());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            return platform::errnoError("cannot read " + file.string());
        }
        // A read may return less than the buffer holds before the list ends; only a count of 0
        // marks the end.
        if (n == 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

// One mapped range of a memory file: the accesses go straight to the mapped bytes, one
// volatile access each, so none is merged, split or left out.
class FileRange : public MappedRange {
  public:
    // mapped is the page-aligned start that mmap returned, while bytes points at the byte for
    // base, which may lie further in.
    FileRange(void *mapped, size_t mappedLength, volatile uint8_t *bytes, PhysAddr base)
        : mapped_(mapped), mappedLength_(mappedLength), bytes_(bytes), base_(base) {}
    // Unmapping needs the address and length mmap was given, not bytes_, which need not be
    // page-aligned.
    ~FileRange() override { ::munmap(mapped_, mappedLength_); }

    // The address is physical and has to lie within the mapped range; the offset is not checked at
    // this level.
    Result<uint8_t> read8(PhysAddr address) override { return bytes_[address - base_]; }
    Status write8(PhysAddr address, uint8_t value) override {
        bytes_[address - base_] = value;
        return {};
    }
    Result<uint32_t> read32(PhysAddr address) override {
        volatile uint8_t *at = bytes_ + (address - base_);
        // An aligned address gets a single 32-bit access, so a device register is read in one
        // piece. Otherwise the value is put together from four byte reads, lowest byte first: 78
        // 56 34 12 gives 0x12345678.
        if (reinterpret_cast<uintptr_t>(at) % 4 == 0) {
            return *reinterpret_cast<volatile uint32_t *>(at);
        }
        // The top byte is widened to unsigned before its shift, since a byte of 0x80 or more
        // shifted by 24 does not fit a signed int.
        return static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) |
               (static_cast<uint32_t>(at[3]) << 24);
    }
    Status write32(PhysAddr address, uint32_t value) override {
        volatile uint8_t *at = bytes_ + (address - base_);
        if (reinterpret_cast<uintptr_t>(at) % 4 == 0) {
            *reinterpret_cast<volatile uint32_t *>(at) = value;
            return {};
        }
        // Same byte order as in read32: 0x12345678 is stored as 78 56 34 12, in four separate
        // writes.
        for (unsigned i = 0; i < 4; ++i) {
            at[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return {};
    }
    Status readBytes(PhysAddr address, std::span<uint8_t> out) override {
        volatile uint8_t *at = bytes_ + (address - base_);
        // Copies byte by byte in rising order; memcpy would be free to choose other widths and
        // does not take volatile memory.
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = at[i];
        }
        return {};
    }
    Status writeBytes(PhysAddr address, std::span<const uint8_t> bytes) override {
        volatile uint8_t *at = bytes_ + (address - base_);
        for (size_t i = 0; i < bytes.size(); ++i) {
            at[i] = bytes[i];
        }
        return {};
    }

  private:
    void *mapped_;
    size_t mappedLength_;
    volatile uint8_t *bytes_;
    PhysAddr base_;
};

// Maps length bytes at offset of an open memory file as the range at base.
Result<Mapping> mapFile(const Fd &fd, const fs::path &file, uint64_t offset, PhysAddr base,
                        uint64_t length) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return platform::errnoError("cannot map " + file.string());
    }
    // A device file has no size; a region file of sysfs and a file standing in for either
    // has one, and a mapping past its end would fault at the first access.
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) < offset + length) {
        return Error{winerror::kInvalidData,
                     file.string() + " holds " + hex(static_cast<uint64_t>(info.st_size)) +
                         " bytes, fewer than the range " + hex(base) + "-" +
                         hex(base + length - 1) + " needs (" + hex(offset + length) + ")"};
    }
    // mmap takes only page-aligned offsets, so the mapping starts at the page that holds offset
    // and grows by the bytes in front of it. With 4096-byte pages, offset 0x1234 and length 0x10
    // give aligned 0x1000 and mappedLength 0x244, and bytes starts 0x234 into the mapping.
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t aligned = offset - offset % page;
    const size_t mappedLength = static_cast<size_t>(length + (offset - aligned));
    // MAP_SHARED carries writes through to the device or file; a private mapping would keep them
    // in this process. The mapping does not depend on fd staying open.
    void *mapped = ::mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(),
                          static_cast<off_t>(aligned));
    if (mapped == MAP_FAILED) {
        return platform::errnoError("cannot map " + hex(length) + " bytes of " + file.string() +
                                    " at " + hex(offset));
    }
    auto *bytes = static_cast<volatile uint8_t *>(mapped) + (offset - aligned);
    return Mapping(base, length, std::make_unique<FileRange>(mapped, mappedLength, bytes, base));
}

// Port access by ioperm is granted per thread, so each thread asks for each port once.
struct PortPermission {
    // Set at the first refusal, after which this thread makes no further ioperm call. Ports
    // granted earlier go on working, because granted is tested first.
    bool refused = false;
    std::bitset<65536> granted;
};

bool mayUseIoperm([[maybe_unused]] uint16_t port) {
#ifdef KOVA_HOST_HAS_IOPERM
    // The record has to be per thread like the permission itself: a thread trusting another's
    // grant would be stopped by a fault at its first port instruction.
    thread_local PortPermission permission;
    if (permission.granted.test(port)) {
        return true;
    }
    if (permission.refused) {
        return false;
    }
    bool granted = false;
    {
        // The capability is effective for this call only; the permission stays with the
        // thread.
        platform::RawIoScope rawIo;
        // Asks for exactly one port. The result is kept in a variable outside the block so that
        // rawIo has ended before it is acted on.
        granted = ::ioperm(port, 1, 1) == 0;
    }
    if (!granted) {
        permission.refused = true;
        return false;
    }
    permission.granted.set(port);
    return true;
#else
    return false;
#endif
}

// One PCI function as found at opening: its configuration space and regions, and for a
// T440 its open memory region files.
struct HostFunction {
    PciFunction where;
    std::vector<uint8_t> config;
    std::vector<PciRegion> regions;
    // Pairs of region number and open file. The number is stored because skipped regions make it
    // differ from the position in the vector.
    std::vector<std::pair<unsigned, Fd>> regionFiles;  // T440 only
};

// The bus over one HostTree. What open() sets up is not changed afterwards; claimMutex_ covers the
// claim work, which does change state.
class HostBus : public Bus {
  public:
    HostBus(HostTree tree, const fs::path &runDir) : tree_(std::move(tree)), claims_(runDir) {}

    Status open() {
        struct Needed {
            // A reference to the member, so the loop below stores each descriptor straight into
            // the bus.
            Fd &fd;
            fs::path file;
            int flags;
            const char *privilege;
        };
        // The first file that cannot be opened ends the opening with its error. The two procfs
        // lists are only read, so they are opened without write access.
        for (Needed needed : {Needed{mem_, tree_.devMem(), O_RDWR | O_SYNC, kRawIoPrivilege},
                              Needed{port_, tree_.devPort(), O_RDWR, kRawIoPrivilege},
                              Needed{ioMemory_, tree_.ioMemory(), O_RDONLY, kRootPrivilege},
                              Needed{ioPorts_, tree_.ioPorts(), O_RDONLY, kRootPrivilege}}) {
            auto fd = openFile(needed.file, needed.flags, needed.privilege);
            if (!fd) {
                return fd.error();
            }
            needed.fd = std::move(fd).value();
        }
        // Settled once here, so port accesses need not look at the file system again.
        useIoperm_ = hostBusUsesIoperm(tree_);
        for (const PciFunction &where : listPciFunctions(tree_)) {
            HostFunction function{where, {}, {}, {}};
            // A function whose files cannot be read decodes nothing for translation; a
            // configuration read of it says why.
            if (auto config = readPciConfigFile(where.folder / "config")) {
                function.config = std::move(config).value();
            }
            if (auto regions = readPciRegions(where.folder / "resource")) {
                function.regions = std::move(regions).value();
            }
            if (protocol::isT440Config(function.config)) {
                // The region number n is at once the index in the resource list, the number of the
                // base address register and the digit in the file name. A PCI function has at most
                // six such registers.
                for (unsigned n = 0; n < 6 && n < function.regions.size(); ++n) {
                    if (!function.regions[n].used() || !function.regions[n].memory()) {
                        continue;
                    }
                    fs::path file = where.folder / ("resource" + std::to_string(n));
                    // Unlike an unreadable configuration above, this failure refuses the whole
                    // bus, since map() has no other way to a T440 range.
                    auto fd = openFile(file, O_RDWR | O_SYNC, kRootPrivilege);
                    if (!fd) {
                        return fd.error();
                    }
                    function.regionFiles.emplace_back(n, std::move(fd).value());
                }
            }
            functions_.push_back(std::move(function));
        }
        return {};
    }

    Result<Mapping> map(PhysAddr base, uint64_t length) override {
        // Written so that the test itself cannot wrap. One byte at UINT64_MAX passes, two bytes
        // there are refused, and length 0 is caught before length - 1 is taken.
        if (length == 0 || base > UINT64_MAX - (length - 1)) {
            return Error{winerror::kInvalidParameter,
                         "cannot map " + std::to_string(length) + " bytes at " + hex(base)};
        }
        const PhysAddr last = base + length - 1;
        // Both ends have to be inside the area. The offset in /dev/mem is the physical address
        // itself, hence base is passed twice.
        if (base >= kIsaAreaStart && last < kIsaAreaEnd) {
            return mapFile(mem_, tree_.devMem(), base, base, length);
        }
        for (const HostFunction &function : functions_) {
            for (const auto &[n, fd] : function.regionFiles) {
                const PciRegion &region = function.regions[n];
                // region.end is the last address that belongs to the region. The request has to
                // fit in a single region, so one running across two neighbours is refused. For a
                // region starting at 0xF0000000, base 0xF0001000 is mapped at file offset 0x1000.
                if (base >= region.start && last <= region.end) {
                    fs::path file = function.where.folder / ("resource" + std::to_string(n));
                    return mapFile(fd, file, base - region.start, base, length);
                }
            }
        }
        return Error{winerror::kInvalidParameter,
                     "no device memory of the machine at " + hex(base) + "-" + hex(last) +
                         " (neither inside the ISA memory area 0xA0000-0xFFFFF nor inside one "
                         "range of a T440)"};
    }

    Result<uint8_t> portRead(uint16_t port) override {
        // A thread that gets no permission is not an error: the access falls through to /dev/port.
        if (useIoperm_ && mayUseIoperm(port)) {
#ifdef KOVA_HOST_HAS_IOPERM
            return ::inb(port);
#endif
        }
        uint8_t value = 0xFF;
        // In /dev/port the file offset is the port number. pread leaves the shared file position
        // alone, so threads do not disturb each other.
        ssize_t n = ::pread(port_.get(), &value, 1, port);
        if (n < 0) {
            return platform::errnoError("cannot read port " + hex(port) + " from " +
                                        tree_.devPort().string());
        }
        if (n == 0) {
            return portMissing(port);
        }
        return value;
    }

    Status portWrite(uint16_t port, uint8_t value) override {
        if (useIoperm_ && mayUseIoperm(port)) {
#ifdef KOVA_HOST_HAS_IOPERM
            ::outb(value, port);
            return {};
#endif
        }
        // The device has no size to compare, so only a regular file is tested; without this,
        // pwrite would extend it.
        struct stat info {};
        // A file standing in for /dev/port is never made longer by a write.
        if (::fstat(port_.get(), &info) == 0 && S_ISREG(info.st_mode) && port >= info.st_size) {
            return portMissing(port);
        }
        if (::pwrite(port_.get(), &value, 1, port) != 1) {
            return platform::errnoError("cannot write port " + hex(port) + " to " +
                                        tree_.devPort().string());
        }
        return {};
    }

    Result<std::vector<uint8_t>> readPciConfig(uint32_t bus, uint32_t slot) override {
        if (slot > 31) {
            return Error{winerror::kInvalidParameter, "PCI slot " + std::to_string(slot) +
                                                          " does not exist (slots are 0 to 31)"};
        }
        // A missing bus and an empty slot get different answers: an empty vector here, and a full
        // configuration space of 0xFF below, which is what reading an absent PCI device yields.
        if (!pciBusExists(tree_, bus)) {
            return std::vector<uint8_t>{};
        }
        fs::path folder = tree_.pciDevices() / pciDeviceName(bus, slot);
        std::error_code ec;
        // With ec given, a failed check also returns false, so a folder that cannot be examined is
        // answered as an empty slot.
        if (!fs::exists(folder, ec)) {
            return std::vector<uint8_t>(kPciConfigSize, 0xFF);
        }
        return readPciConfigFile(folder / "config");
    }

    Result<PhysAddr> translateBusAddress(uint32_t bus, uint64_t busAddress) override {
        if (!pciBusExists(tree_, bus)) {
            return Error{winerror::kInvalidParameter,
                         "PCI bus " + std::to_string(bus) + " does not exist"};
        }
        // The first function on the bus that decodes the address gives the answer.
        for (const HostFunction &function : functions_) {
            if (function.where.bus != bus) {
                continue;
            }
            if (auto physical = translateIn(function, busAddress)) {
                return *physical;
            }
        }
        return Error{winerror::kInvalidParameter, "no device on PCI bus " + std::to_string(bus) +
                                                      " decodes bus address " + hex(busAddress)};
    }

    Result<ClaimAnswer> claimResources(uint32_t owner, const ResourceList &list) override {
        // Held for the whole call, as it guards both the read position of the procfs lists and the
        // state inside claims_.
        std::lock_guard lock(claimMutex_);
        std::vector<ClaimSpan> wanted;
        for (const ResourceRange &range : list) {
            // Empty ranges claim nothing, and spanOf relies on a length of at least 1. If none
            // remain, wanted is empty and the claim below releases what owner held.
            if (range.length == 0) {
                continue;
            }
            auto span = spanOf(range);
            if (!span) {
                return span.error();
            }
            wanted.push_back(*span);
        }
        // Each list is read at most once per call and only when a span needs it. Nothing is kept
        // between calls, so drivers that came or went since are seen.
        std::optional<std::vector<KernelRange>> memory, ports;
        for (const ClaimSpan &span : wanted) {
            // A reference, so that the parsed list lands in memory or ports and serves the later
            // spans.
            auto &kernel = span.port ? ports : memory;
            const fs::path &file = span.port ? tree_.ioPorts() : tree_.ioMemory();
            if (!kernel) {
                auto text = readWhole(span.port ? ioPorts_ : ioMemory_, file);
                if (!text) {
                    return text.error();
                }
                auto parsed = parseKernelRanges(*text, file.string());
                if (!parsed) {
                    return parsed.error();
                }
                kernel = std::move(parsed).value();
            }
            // Returns before claims_ is touched, so a conflict with a driver leaves the owner's
            // earlier claim in place.
            if (auto holder = kernelHolder(*kernel, span.first, span.last)) {
                return driverConflict(span, {span.port, holder->first, holder->last},
                                      "\"" + holder->name + "\" in " + file.string());
            }
        }
        return claims_.claim(owner, wanted);
    }

  private:
    Error portMissing(uint16_t port) const {
        return Error{winerror::kInvalidParameter,
                     tree_.devPort().string() + " has no byte for port " + hex(port)};
    }

    // Converts a bus address to a physical one by its distance from the register's value. With bar
    // 0xE0000000 and region.start 0x80000000, address 0xE0000010 becomes 0x80000010.
    static std::optional<PhysAddr> translateIn(const HostFunction &function, uint64_t address) {
        for (unsigned n = 0; n < 6 && n < function.regions.size(); ++n) {
            const PciRegion &region = function.regions[n];
            const uint64_t bar = pciMemoryBar(function.config, n);
            if (!region.used() || !region.memory() || bar == 0) {
                continue;
            }
            // The first comparison keeps the unsigned subtraction from wrapping, and comparing the
            // distance avoids a sum bar + size that could overflow.
            if (address >= bar && address - bar < region.size()) {
                return region.start + (address - bar);
            }
        }
        return std::nullopt;
    }

    // Turns a requested range into a span with both ends included, the form the kernel check and
    // HostClaims compare.
    Result<ClaimSpan> spanOf(const ResourceRange &range) {
        if (range.kind == ResourceKind::Port) {
            // The start is tested first so that 0xFFFF - range.start cannot wrap. Start 0xFFF8
            // with length 8 ends at 0xFFFF and passes; length 9 is refused.
            if (range.start > 0xFFFF || range.length - 1 > 0xFFFF - range.start) {
                return Error{winerror::kInvalidParameter, "ports " + hex(range.start) + "-" +
                                                              hex(range.start + range.length - 1) +
                                                              " go past port 0xFFFF"};
            }
            return ClaimSpan{true, range.start, range.start + range.length - 1};
        }
        uint64_t first = range.start;
        // A PCI memory range is given as a bus address, while the kernel's list holds physical
        // ones, so it is translated before comparing. Ports returned above without this step.
        if (range.interface == BusInterface::Pci) {
            auto physical = translateBusAddress(range.busNumber, range.start);
            if (!physical) {
                return physical.error();
            }
            first = *physical;
        }
        // Checked after translation, because it is the physical start that the length is added to.
        if (range.length - 1 > UINT64_MAX - first) {
            return Error{winerror::kInvalidParameter,
                         "memory of " + hex(range.length) + " bytes at " + hex(first) +
                             " goes past the end of the address space"};
        }
        return ClaimSpan{false, first, first + range.length - 1};
    }

    HostTree tree_;
    HostClaims claims_;
    std::mutex claimMutex_;
    Fd mem_, port_, ioMemory_, ioPorts_;
    bool useIoperm_ = false;
    // Filled by open() and only read afterwards, so map and translateBusAddress use it without a
    // lock.
    std::vector<HostFunction> functions_;
};

}  // namespace

bool hostBusUsesIoperm(const HostTree &tree) {
#ifdef KOVA_HOST_HAS_IOPERM
    return tree.isMachine();
#else
    (void)tree;
    return false;
#endif
}

Result<std::unique_ptr<Bus>> openHostBus(const HostTree &tree, const fs::path &runDir) {
    auto bus = std::make_unique<HostBus>(tree, runDir);
    // If opening fails, destroying bus closes the descriptors opened up to then.
    if (Status opened = bus->open(); !opened) {
        return opened.error();
    }
    return std::unique_ptr<Bus>(std::move(bus));
}

}  // namespace kova::hw
