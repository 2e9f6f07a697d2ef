#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A line end that is a TCP connection, as the machine file's "ends" list names it:
//   tcp-listen [HOST:]PORT    wait for a peer on HOST (default 127.0.0.1, loopback only)
//   tcp-connect [HOST:]PORT   connect to a peer at HOST (default 127.0.0.1)
// HOST is a dotted IPv4 address or "localhost"; "0.0.0.0" listens on every interface and must
// be written out. PORT 0 lets a listening end take any free port (the control interface shows
// which).
namespace kova::sim::tcp {

struct TcpEndpoint {
    bool listen = true;
    std::string host = "127.0.0.1";  // dotted IPv4
    uint16_t port = 0;

    // The text the "ends" list holds, in its normal spelling.
    std::string text() const;
};

// Whether an "ends" entry names a TCP end at all (it starts with "tcp-").
bool looksLikeTcpEnd(std::string_view end);
// The endpoint an entry names, or the reason it names none.
struct ParsedEndpoint {
    std::optional<TcpEndpoint> endpoint;
    std::string error;
};
ParsedEndpoint parseTcpEndpoint(std::string_view end);

}  // namespace kova::sim::tcp
