#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The command lines of kovastat and kova-exporter. Both choose cards as the loader does, with
// "-N" (N from 0 to 15) once per card; without one they read every configured card.
namespace kova::stat {

struct StatOptions {
    std::vector<unsigned> cards;
    bool json = false;
    std::optional<unsigned> watchSeconds;  // --watch N: read again every N seconds (N >= 1)
    std::optional<unsigned> count;         // --count N: stop after N readings (N >= 1)
};

// The default port of kova-exporter.
inline constexpr uint16_t kDefaultExporterPort = 9638;

struct ExporterOptions {
    std::vector<unsigned> cards;
    std::string address = "127.0.0.1";     // --listen ADDRESS: an IPv4 address
    uint16_t port = kDefaultExporterPort;  // --port N; 0 lets the system choose
};

template <class Options>
struct Parsed {
    std::optional<Options> options;
    std::string error;  // why the command line was refused, when options is empty
};

// The arguments after the program's name.
Parsed<StatOptions> parseStatOptions(const std::vector<std::string> &args);
Parsed<ExporterOptions> parseExporterOptions(const std::vector<std::string> &args);

std::string statHelp();
std::string exporterHelp();

}  // namespace kova::stat
