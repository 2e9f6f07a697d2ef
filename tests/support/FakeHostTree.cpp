/*
 * Lays out a folder of plain files that plays a PC's physical memory, I/O ports, PCI functions and
 * resource lists, and reads or changes bytes in it. The constructor makes the fixed part: two
 * sparse device files, the bus folders and the typical resource lists. addFunction() then adds a
 * folder for one PCI function, and addT440() calls it with fixed ids and the regions from
 * t440Regions(). Apart from root_ the object keeps no state, so a later write to the same file
 * replaces what an earlier one left there.
 */
#include "tests/support/FakeHostTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kova::testsupport {

namespace fs = std::filesystem;

// The three 0000:02:0b.0 ranges are those of t440Regions(2), for a card added at bus 2, slot 11.
// The text does not follow addT440(): a card elsewhere or with one CPU needs its own list through
// setIoMemory().
const char *const kTypicalIoMemory =
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "  000a0000-000bffff : Video RAM area\n"
    "000c0000-000c7fff : Video ROM\n"
    "000cc000-000dffff : PCI Bus 0000:00\n"
    "000f0000-000fffff : System ROM\n"
    "00100000-7ffdffff : System RAM\n"
    "fd000000-fe2fffff : PCI Bus 0000:00\n"
    "  fd000000-fdffffff : 0000:00:02.0\n"
    "    fd000000-fdffffff : bochs-drm\n"
    "  fe000000-fe0fffff : 0000:02:0b.0\n"
    "  fe100000-fe1fffff : 0000:02:0b.0\n"
    "  fe200000-fe200fff : 0000:02:0b.0\n";

// The deeper indented lines are ranges held inside the bus range above them. A port such as 0x360
// lies in the first bus range only, so no driver holds it.
const char *const kTypicalIoPorts =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0060-0060 : keyboard\n"
    "  0070-0077 : rtc0\n"
    "  03c0-03df : vga+\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  c000-c03f : 0000:00:03.0\n"
    "    c000-c03f : e1000\n";

namespace {

void writeText(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Truncates first and then extends, so the file reads as zeros even when an earlier one had
// content, and the size costs almost no disk space.
void makeSparse(const fs::path &file, uint64_t size) {
    fs::create_directories(file.parent_path());
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        throw std::runtime_error("cannot make " + file.string());
    }
    ::close(fd);
}

}  // namespace

std::vector<FakeHostTree::Region> FakeHostTree::t440Regions(unsigned cpus) {
    // The values are n, busAddress, start, size and fileSize. Each physical start is the bus
    // address plus 0x1E000000, so a test can tell when code mixes up the two.
    std::vector<Region> regions = {{0, 0xE0200000, 0xFE200000, 0x1000, 0x1000},
                                   {1, 0xE0000000, 0xFE000000, 0x100000, 0x100000}};
    // Only the exact value 2 adds the second CPU's region.
    if (cpus == 2) {
        regions.push_back({2, 0xE0100000, 0xFE100000, 0x100000, 0x100000});
    }
    return regions;
}

FakeHostTree::FakeHostTree(fs::path root, unsigned buses) : root_(std::move(root)) {
    makeSparse(devMem(), 0x100000);
    makeSparse(devPort(), 0x10000);
    fs::create_directories(root_ / "sys/bus/pci/devices");
    for (unsigned bus = 0; bus < buses; ++bus) {
        char name[16];
        // Numbers are two lower-case hexadecimal digits: bus 10 becomes 0000:0a.
        std::snprintf(name, sizeof name, "0000:%02x", bus);
        fs::create_directories(root_ / "sys/class/pci_bus" / name);
    }
    setIoMemory(kTypicalIoMemory);
    setIoPorts(kTypicalIoPorts);
}

fs::path FakeHostTree::functionFolder(unsigned bus, unsigned slot) const {
    char name[24];
    // The function number is fixed at 0: bus 2, slot 11 gives 0000:02:0b.0.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.0", bus, slot);
    return root_ / "sys/bus/pci/devices" / name;
}

void FakeHostTree::addFunction(unsigned bus, unsigned slot, uint16_t vendor, uint16_t device,
                               uint16_t subsystemVendor, const std::vector<Region> &regions) {
    const fs::path folder = functionFolder(bus, slot);
    std::string config(256, '\0');
    // Stores the low byte first, as PCI configuration space does: 0x11B0 becomes B0 11.
    auto put16 = [&](size_t at, uint16_t value) {
        config[at] = static_cast<char>(value & 0xFF);
        config[at + 1] = static_cast<char>(value >> 8);
    };
    put16(0x00, vendor);
    put16(0x02, device);
    put16(0x2C, subsystemVendor);
    // The line's position is the region number, so unused regions keep a line of zeros. A region's
    // n must therefore be below 13.
    std::vector<std::string> lines(13, "0x0000000000000000 0x0000000000000000 0x0000000000000000");
    for (const Region &region : regions) {
        for (unsigned i = 0; i < 4; ++i) {
            // Region 1 goes to bytes 0x14 to 0x17, and 0xE0000000 is stored there as 00 00 00 E0.
            // Only the low 32 bits of busAddress fit.
            config[0x10 + 4 * region.n + i] =
                static_cast<char>((region.busAddress >> (8 * i)) & 0xFF);
        }
        char line[80];
        // The second number is the last address, not the one after it: start 0xFE000000 with size
        // 0x100000 ends at 0xFE0FFFFF.
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx",
                      static_cast<unsigned long long>(region.start),
                      static_cast<unsigned long long>(region.start + region.size - 1), 0x40200ULL);
        lines[region.n] = line;
        makeSparse(folder / ("resource" + std::to_string(region.n)), region.fileSize);
    }
    writeText(folder / "config", config);
    std::string resource;
    for (const std::string &line : lines) {
        resource += line + "\n";
    }
    writeText(folder / "resource", resource);
}

void FakeHostTree::addT440(unsigned bus, unsigned slot, unsigned cpus) {
    addFunction(bus, slot, 0x11B0, 0x0002, 0x4B56, t440Regions(cpus));
}

void FakeHostTree::setIoMemory(const std::string &text) {
    writeText(root_ / "proc/iomem", text);
}
void FakeHostTree::setIoPorts(const std::string &text) {
    writeText(root_ / "proc/ioports", text);
}

std::vector<uint8_t> FakeHostTree::bytesOf(const fs::path &file, uint64_t offset,
                                           size_t count) const {
    std::vector<uint8_t> bytes(count);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    if (fd >= 0) {
        ::close(fd);
    }
    // The result can be shorter than count: 4 bytes asked at 0xFFFE of the 64 KB port file give 2,
    // and a file that cannot be opened gives none.
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

void FakeHostTree::putBytes(const fs::path &file, uint64_t offset,
                            const std::vector<uint8_t> &bytes) const {
    // Without O_CREAT and O_TRUNC the file must exist already, and the bytes around the written
    // ones stay as they are.
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write " + file.string());
    }
    ::close(fd);
}

}  // namespace kova::testsupport
