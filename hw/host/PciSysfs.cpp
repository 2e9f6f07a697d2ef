/*
 * Reads PCI functions, their configuration space and their regions from a sysfs tree. Names are
 * built by one formatter, pciDeviceName, and the folder scan accepts an entry just when formatting
 * its numbers again gives the same name. The folders it returns hold the files that
 * readPciConfigFile and readPciRegions parse, and pciMemoryBar picks one address out of the bytes
 * the former returns. Nothing is cached, so a second call sees the files as they are then.
 */
#include "hw/host/PciSysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace kova::hw {

namespace fs = std::filesystem;
namespace winerror = platform::winerror;

namespace {

// A configuration space file holds at most this much (PCI Express extended space).
constexpr size_t kExtendedConfigSize = 4096;
// What a reader without the privilege to read all of it gets.
constexpr size_t kUnprivilegedConfigSize = 64;

}  // namespace

std::string pciDeviceName(uint32_t bus, uint32_t slot) {
    char name[24];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.0", bus & 0xFF, slot & 0x1F);
    return name;
}

bool pciBusExists(const HostTree &tree, uint32_t bus) {
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x", bus & 0xFF);
    std::error_code ec;
    // The mask only keeps the name within its buffer; without the range check bus 0x102 would be
    // looked up as bus 02.
    return bus <= 0xFF && fs::exists(tree.pciBuses() / name, ec);
}

std::vector<PciFunction> listPciFunctions(const HostTree &tree) {
    std::vector<PciFunction> found;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty iteration, and so an empty
    // list.
    for (const fs::directory_entry &entry : fs::directory_iterator(tree.pciDevices(), ec)) {
        unsigned domain = 0, bus = 0, slot = 0, function = 0;
        char extra = 0;
        const std::string name = entry.path().filename().string();
        // A fifth match means text after the function number. Comparing with the rebuilt name also
        // drops spellings sscanf tolerates, such as 0:2:b.0 for 0000:02:0b.0.
        if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &slot, &function,
                        &extra) != 4 ||
            domain != 0 || function != 0 || slot > 31 || name != pciDeviceName(bus, slot)) {
            continue;
        }
        found.push_back({bus, slot, entry.path()});
    }
    std::sort(found.begin(), found.end(), [](const PciFunction &a, const PciFunction &b) {
        return a.bus != b.bus ? a.bus < b.bus : a.slot < b.slot;
    });
    return found;
}

Result<std::vector<uint8_t>> readPciConfigFile(const fs::path &file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return platform::errnoError("cannot open " + file.string());
    }
    // One byte more than the largest valid file: a longer one then ends at 4097 and is refused
    // below, not cut to 4096 unnoticed.
    std::vector<uint8_t> bytes(kExtendedConfigSize + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            // Taken before close, which may change errno.
            Error error = platform::errnoError("cannot read " + file.string());
            ::close(fd);
            return error;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != kPciConfigSize && got != kExtendedConfigSize) {
        std::string text = "the PCI configuration space " + file.string() + " holds " +
                           std::to_string(got) + " bytes (256 or 4096 expected)";
        if (got == kUnprivilegedConfigSize) {
            text += " - reading all of it needs root or CAP_SYS_ADMIN";
        }
        return Error{
            got == kUnprivilegedConfigSize ? winerror::kAccessDenied : winerror::kInvalidData,
            text};
    }
    bytes.resize(kPciConfigSize);
    return bytes;
}

Result<std::vector<PciRegion>> readPciRegions(const fs::path &file) {
    std::ifstream in(file);
    if (!in) {
        return Error{winerror::kFileNotFound, "cannot read " + file.string()};
    }
    std::vector<PciRegion> regions;
    std::string line;
    while (std::getline(in, line)) {
        PciRegion region;
        char extra = 0;
        // An all-zero line passes as an unused region. It must be kept, since a region's place in
        // the vector is its number N.
        if (std::sscanf(line.c_str(), "%" SCNx64 " %" SCNx64 " %" SCNx64 " %c", &region.start,
                        &region.end, &region.flags, &extra) != 3 ||
            region.end < region.start) {
            return Error{winerror::kInvalidData, "line " + std::to_string(regions.size() + 1) +
                                                     " of " + file.string() +
                                                     " is not a region \"0xSTART 0xEND 0xFLAGS\""};
        }
        regions.push_back(region);
    }
    return regions;
}

uint64_t pciMemoryBar(const std::vector<uint8_t> &config, unsigned n) {
    const size_t at = 0x10 + 4 * static_cast<size_t>(n);
    if (n > 5 || config.size() < at + 4) {
        return 0;
    }
    auto word = [&](size_t offset) {
        return static_cast<uint32_t>(config[offset] | (config[offset + 1] << 8) |
                                     (config[offset + 2] << 16)) |
               (static_cast<uint32_t>(config[offset + 3]) << 24);
    };
    const uint32_t low = word(at);
    if ((low & 1) != 0) {
        return 0;  // a port register
    }
    uint64_t base = low & ~uint32_t{0xF};
    // Type 2 in bits 1-2 marks a 64-bit register: 0xE0000004 followed by 0x00000001 gives
    // 0x1E0000000. Register 5 has no successor to take the upper half from.
    if (((low >> 1) & 3) == 2 && n < 5) {
        base |= static_cast<uint64_t>(word(at + 4)) << 32;
    }
    return base;
}

}  // namespace kova::hw
