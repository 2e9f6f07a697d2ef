#pragma once

#include <filesystem>

namespace kova::hw {

// The files of the machine the host bus works through, under one root (KOVA_HOST_ROOT,
// default "/"). On a real machine they are the kernel's device, sysfs and procfs files; a
// test points the root at a tree of ordinary files that stand in for them.
struct HostTree {
    std::filesystem::path root = "/";

    // The tree KOVA_HOST_ROOT names.
    static HostTree fromEnvironment();

    // True when the root is the machine's own "/": only then are the files the kernel's, and
    // only then may the bus reach ports by ioperm instead of through devPort().
    bool isMachine() const;

    std::filesystem::path devMem() const { return root / "dev/mem"; }
    std::filesystem::path devPort() const { return root / "dev/port"; }
    std::filesystem::path pciDevices() const { return root / "sys/bus/pci/devices"; }
    std::filesystem::path pciBuses() const { return root / "sys/class/pci_bus"; }
    std::filesystem::path ioMemory() const { return root / "proc/iomem"; }
    std::filesystem::path ioPorts() const { return root / "proc/ioports"; }
};

}  // namespace kova::hw
