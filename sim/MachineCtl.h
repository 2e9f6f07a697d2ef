#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Result.h"

// The control interface of a running kovasim, as `kovasim ctl` prints it.
namespace kova::sim::ctl {

// A line a card: "a  T380  io 0x360  window 0xD0000 page 7  running firmware ...".
platform::Result<std::string> cards(const std::filesystem::path &machineDir);
// A line for each line end that is a TCP connection (sim/tcp/TcpEnd.h, describe()).
platform::Result<std::string> tcpEnds(const std::filesystem::path &machineDir);
// Sixteen bytes a line: "0000F000  01 12 00 ...".
platform::Result<std::string> dump(const std::filesystem::path &machineDir, const std::string &card,
                                   uint32_t offset, uint32_t length);
// "memory N\nports N\n": stray accesses since the machine started.
platform::Result<std::string> strays(const std::filesystem::path &machineDir);

// Line and modem faults: cut or mend a line, set its bit error rate, hold DCD or CTS low at
// one end or let it follow the line again.
platform::Status cutLine(const std::filesystem::path &machineDir, const std::string &line,
                         bool cut);
platform::Status setErrorRate(const std::filesystem::path &machineDir, const std::string &line,
                              double rate);
platform::Status holdSignal(const std::filesystem::path &machineDir, const std::string &end,
                            bool cts, bool low);

// Starts writing a line's capture into a file (a relative name is taken from the caller's
// working directory), or stops it.
platform::Status startCapture(const std::filesystem::path &machineDir, const std::string &line,
                              const std::filesystem::path &file);
platform::Status stopCapture(const std::filesystem::path &machineDir, const std::string &line);

}  // namespace kova::sim::ctl
