#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kova::testsupport {

// A tree of ordinary files that stands in for a PC's /dev, /sys and /proc, for the host bus
// (KOVA_HOST_ROOT): a sparse 1 MB file for /dev/mem, a 64 KB file for /dev/port, a sysfs PCI
// tree and the procfs resource lists. Files are written as the kernel lays them out.
class FakeHostTree {
  public:
    // One region of a PCI function: base address register n holds busAddress, the kernel
    // placed it at physical start, and its resourceN file is fileSize bytes long (size
    // unless a test wants a short one).
    struct Region {
        unsigned n = 0;
        uint64_t busAddress = 0;
        uint64_t start = 0;
        uint64_t size = 0;
        uint64_t fileSize = 0;
    };

    // The T440 this tree shows by default: CPU A memory at bus address 0xE0000000 (physical
    // 0xFE000000, 1 MB, its control register at +0x80000), CPU B at 0xE0100000 when cpus is
    // 2, the bridge registers at 0xE0200000 (4 KB).
    static std::vector<Region> t440Regions(unsigned cpus);

    // Makes the tree under root with PCI buses 0 to buses-1.
    FakeHostTree(std::filesystem::path root, unsigned buses);

    const std::filesystem::path &root() const { return root_; }

    void addFunction(unsigned bus, unsigned slot, uint16_t vendor, uint16_t device,
                     uint16_t subsystemVendor, const std::vector<Region> &regions);
    void addT440(unsigned bus, unsigned slot, unsigned cpus);
    std::filesystem::path functionFolder(unsigned bus, unsigned slot) const;

    void setIoMemory(const std::string &text);
    void setIoPorts(const std::string &text);

    // Bytes of a file of the tree at an offset.
    std::vector<uint8_t> bytesOf(const std::filesystem::path &file, uint64_t offset,
                                 size_t count) const;
    void putBytes(const std::filesystem::path &file, uint64_t offset,
                  const std::vector<uint8_t> &bytes) const;

    std::filesystem::path devMem() const { return root_ / "dev/mem"; }
    std::filesystem::path devPort() const { return root_ / "dev/port"; }

  private:
    std::filesystem::path root_;
};

// A typical PC's lists, with the video memory, a serial port's and a network card's ranges
// held by their drivers and the T440's region inside its bus window.
extern const char *const kTypicalIoMemory;
extern const char *const kTypicalIoPorts;

}  // namespace kova::testsupport
