#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct MHD_Daemon;

// The exporter's HTTP side, on libmicrohttpd: GET /metrics answers with the text the handler
// makes, GET / with a short page that links to it, anything else 404 (405 for another
// method). One internal thread serves the connections one after another, so the handler —
// and the library calls it makes — never runs twice at once.
namespace kova::stat {

class MetricsServer {
  public:
    using Handler = std::function<std::string()>;

    explicit MetricsServer(Handler handler);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on the IPv4 address and port (0: the system chooses). False, with the reason in
    // error(), when the socket cannot be had.
    bool start(const std::string &address, uint16_t port);
    void stop();
    // The port listened on, once started.
    uint16_t port() const { return port_; }
    const std::string &error() const { return error_; }

    // What the server answers a request (the part that does not need a socket).
    struct Answer {
        unsigned status;
        std::string contentType;
        std::string body;
    };
    Answer answer(const std::string &method, const std::string &url) const;

  private:
    Handler handler_;
    MHD_Daemon *daemon_ = nullptr;
    uint16_t port_ = 0;
    std::string error_;
};

}  // namespace kova::stat
