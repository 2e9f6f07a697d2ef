#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hw/MachineArena.h"
#include "hw/Resources.h"
#include "hw/SimWire.h"
#include "sim/CardProgram.h"
#include "sim/MachineConfig.h"
#include "sim/ResourceClaims.h"
#include "sim/T440Card.h"
#include "sim/Z80Card.h"
#include "sim/line/LineNetwork.h"
#include "sim/tcp/TcpEnd.h"

namespace kova::sim {

struct MachineOptions {
    // Where the shared arena lives; empty keeps it in anonymous memory of this process.
    std::filesystem::path arenaFile;
    // The BSC V2 firmware program; empty runs the firmware model (sim/firmware/BscFirmware.h).
    FirmwareFactory firmware;
};

// One line of the control interface's card list.
struct CardStatus {
    std::string name;  // "a", or "p.A" for a T440 CPU
    std::string model;
    std::string location;   // "io 0x360" or "bus 2 slot 11"
    std::string window;     // "window 0xD0000 page 7", "window none page 0", "memory 0x... enabled"
    std::string processor;  // "halted", "running ..."
};

// The simulated machine: the ISA address space and its 64K ports, the PCI buses with their
// devices, the cards and their processors, the ranges other drivers hold and the clients'
// resource claims. Every operation takes the machine's lock, so bus clients on several
// threads (kovasim's server and its processor thread) are served one at a time. Plain card
// memory is not reached through here but through the arena (hw/MachineArena.h).
class Machine {
  public:
    static platform::Result<std::unique_ptr<Machine>> create(const MachineConfig &config,
                                                             MachineOptions options = {});
    ~Machine();

    const MachineConfig &config() const { return config_; }
    std::shared_ptr<hw::MachineArena> arena() const { return arena_; }

    // The bus operations.
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    uint32_t deviceRead(hw::PhysAddr address, unsigned width);
    void deviceWrite(hw::PhysAddr address, unsigned width, uint32_t value);
    platform::Result<std::vector<uint8_t>> pciConfig(uint32_t bus, uint32_t slot);
    platform::Result<hw::PhysAddr> translate(uint32_t bus, uint64_t busAddress);
    platform::Status checkMapping(hw::PhysAddr base, uint64_t length);
    hw::ClaimAnswer claim(uint64_t client, uint32_t owner, const hw::ResourceList &list);
    void releaseClient(uint64_t client);
    uint64_t newClientId();

    // Lets the processors see the doorbells rung since the last call and runs every
    // program wake-up that is due at the current machine time.
    void poll();
    // Machine time of the earliest program wake-up (microseconds).
    std::optional<uint64_t> nextWakeup();
    // Machine time in microseconds: the platform clock's microsecond count, counted from the
    // machine's start and never going back.
    uint64_t now();

    // Inspection, for the control interface and tests.
    std::vector<CardStatus> cards();
    platform::Result<std::vector<uint8_t>> dump(const std::string &card, uint32_t offset,
                                                uint32_t length);
    hw::simwire::StrayCounts strays();
    Z80Card *isaCard(const std::string &name);
    T440Card *t440Card(const std::string &name);

    // Line faults, for the control interface and tests. A line is named as in its
    // [line.NAME] section, an end as in its "ends" list. False when there is no such line
    // or end.
    bool setLineCut(const std::string &line, bool cut);
    bool setLineErrorRate(const std::string &line, double rate);
    // Holds DCD or CTS low at one end (held), or lets it follow the line again.
    bool holdModemSignalLow(const std::string &end, line::ModemSignal signal, bool held);
    // The line ends that are TCP connections: state, peer and counts.
    std::vector<tcp::TcpEndStatus> tcpEnds();

    // Line capture (sim/capture/LineCapture.h): starts writing every transmission of a line
    // into a file, created or emptied, in place of the line's earlier capture; stopping closes
    // the file. kFileNotFound for no such line; a file that cannot be written is said as it
    // is, and leaves the earlier capture running; stopping a line without a capture fails
    // with kNotReady.
    platform::Status startCapture(const std::string &line, const std::filesystem::path &file);
    platform::Status stopCapture(const std::string &line);

  private:
    Machine(const MachineConfig &config, MachineOptions options,
            std::shared_ptr<hw::MachineArena> arena);
    uint64_t nowLocked();
    platform::Status startTcpEnds();
    Z80Card *cardAtPort(uint16_t port, unsigned &offset);
    std::optional<CardMemory> memoryOf(const std::string &card);

    std::mutex mutex_;
    MachineConfig config_;
    MachineOptions options_;
    std::shared_ptr<hw::MachineArena> arena_;
    // Before the cards: the programs on the cards hold ports of these lines.
    line::LineNetwork lines_;
    // After the lines: a TCP end holds its line's port and is stopped first.
    std::vector<std::unique_ptr<tcp::TcpEnd>> tcpEnds_;
    std::vector<std::unique_ptr<Z80Card>> isaCards_;
    std::vector<std::unique_ptr<T440Card>> t440Cards_;
    ResourceClaims claims_;
    uint64_t portStrays_ = 0;
    uint64_t deviceStrays_ = 0;
    uint64_t nextClient_ = 1ULL << 32;
    bool clockStarted_ = false;
    uint64_t lastClockUs_ = 0;
    uint64_t elapsedUs_ = 0;
};

}  // namespace kova::sim
