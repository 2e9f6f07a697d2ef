#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

// A plain HTTP/1.0 GET for the tests: connects to a loopback port, sends the request and
// reads until the server closes. Nothing when the connection fails or no answer comes within
// waitMs (a guard against a hanging server, not a measurement).
namespace kova::stat::testing {

struct HttpReply {
    int status = 0;
    std::string headers;
    std::string body;
};

inline std::optional<HttpReply> httpGet(uint16_t port, const std::string &path, int waitMs,
                                        const std::string &method = "GET") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string raw;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&where), sizeof where) == 0;
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    ok = ok && ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    while (ok) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, waitMs) <= 0) {
            ok = false;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t split = raw.find("\r\n\r\n");
    if (!ok || raw.rfind("HTTP/1.", 0) != 0 || split == std::string::npos) {
        return std::nullopt;
    }
    HttpReply reply;
    reply.status = std::stoi(raw.substr(9, 3));
    reply.headers = raw.substr(0, split);
    reply.body = raw.substr(split + 4);
    return reply;
}

}  // namespace kova::stat::testing
