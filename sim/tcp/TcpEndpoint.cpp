/*
 * Reads a line end written as a keyword with an optional host and a port, and writes it back as
 * text. A refused text gives no endpoint but a phrase saying why; an accepted one gives an empty
 * phrase.
 */
#include "sim/tcp/TcpEndpoint.h"

#include <arpa/inet.h>

#include <charconv>

namespace kova::sim::tcp {

namespace {

constexpr std::string_view kListen = "tcp-listen";
constexpr std::string_view kConnect = "tcp-connect";

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::string TcpEndpoint::text() const {
    return std::string(listen ? kListen : kConnect) + " " + host + ":" + std::to_string(port);
}

// Looks at the prefix only, so a misspelt "tcp-listen" counts as a TCP end and gets its
// explanation from parseTcpEndpoint().
bool looksLikeTcpEnd(std::string_view end) {
    return trimmed(end).substr(0, 4) == "tcp-";
}

ParsedEndpoint parseTcpEndpoint(std::string_view end) {
    std::string_view s = trimmed(end);
    TcpEndpoint endpoint;
    if (s.substr(0, kListen.size()) == kListen) {
        s.remove_prefix(kListen.size());
    } else if (s.substr(0, kConnect.size()) == kConnect) {
        endpoint.listen = false;
        s.remove_prefix(kConnect.size());
    } else {
        return {std::nullopt, "must be tcp-listen [HOST:]PORT or tcp-connect [HOST:]PORT"};
    }
    // The blank is required: "tcp-listen4100" is refused, and so is a keyword with nothing after
    // it.
    if (s.empty() || (s.front() != ' ' && s.front() != '\t')) {
        return {std::nullopt, "needs [HOST:]PORT after the blank"};
    }
    s = trimmed(s);
    std::string_view portText = s;
    // Without a colon the endpoint keeps its default host. An empty host, as in ":4100", fails the
    // address check below.
    if (size_t colon = s.rfind(':'); colon != std::string_view::npos) {
        std::string host(s.substr(0, colon));
        portText = s.substr(colon + 1);
        if (host == "localhost") {
            host = "127.0.0.1";
        }
        in_addr address{};
        if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
            return {std::nullopt, "host \"" + host + "\" is no dotted IPv4 address"};
        }
        endpoint.host = host;
    }
    unsigned port = 0;
    auto [rest, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first non-digit, so "41x" is caught by rest. The range is tested
    // before the cast, which would turn 70000 into 4464. Port 0 lets a listening end be given a
    // free port, but is nothing to connect to.
    if (ec != std::errc{} || rest != portText.data() + portText.size() || portText.empty() ||
        port > 65535 || (port == 0 && !endpoint.listen)) {
        return {std::nullopt, "port \"" + std::string(portText) + "\" must be a number from " +
                                  (endpoint.listen ? "0" : "1") + " to 65535"};
    }
    endpoint.port = static_cast<uint16_t>(port);
    return {endpoint, ""};
}

}  // namespace kova::sim::tcp
