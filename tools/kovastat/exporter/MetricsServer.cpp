/*
 * Serves HTTP through libmicrohttpd. The library calls serve() for a request, which asks answer()
 * for status, type and body, and queues them as the response. answer() uses no socket, so it can
 * be called without start(). start() hands the object's own address to the daemon as context, so
 * the object has to outlive it; the destructor ensures that by calling stop().
 */
#include "tools/kovastat/exporter/MetricsServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "tools/kovastat/Metrics.h"

namespace kova::stat {

namespace {

constexpr const char *kIndexPage =
    "<html><head><title>KOVA exporter</title></head><body><h1>KOVA exporter</h1>"
    "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

MHD_Result serve(void *context, MHD_Connection *connection, const char *url, const char *method,
                 const char *, const char *, size_t *, void **) {
    const auto *server = static_cast<const MetricsServer *>(context);
    const MetricsServer::Answer answer = server->answer(method, url);
    // The body lives in the local answer, which is gone when this function returns, while the
    // library may send later; hence the copy.
    MHD_Response *response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char *>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
    // Queueing takes its own reference. This drops ours, also when queueing failed.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

MetricsServer::MetricsServer(Handler handler) : handler_(std::move(handler)) {}

MetricsServer::~MetricsServer() {
    stop();
}

MetricsServer::Answer MetricsServer::answer(const std::string &method,
                                            const std::string &url) const {
    // HEAD takes the same path as GET, so the handler runs for it too.
    if (method != "GET" && method != "HEAD") {
        return {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "Method not allowed\n"};
    }
    if (url == "/metrics") {
        return {MHD_HTTP_OK, kMetricsContentType, handler_()};
    }
    if (url == "/") {
        return {MHD_HTTP_OK, "text/html; charset=utf-8", kIndexPage};
    }
    return {MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "Not found\n"};
}

bool MetricsServer::start(const std::string &address, uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    // Only dotted numbers pass: "localhost" is refused here.
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error_ = "not an IPv4 address: " + address;
        return false;
    }
    // MHD reports a failed bind only by the missing daemon; errno still holds the reason.
    errno = 0;
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, port, nullptr, nullptr, &serve,
                               this, MHD_OPTION_SOCK_ADDR, &where, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error_ = "cannot listen on " + address + ":" + std::to_string(port) +
                 (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    // With port 0 only the daemon knows the number the system chose.
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : port;
    return true;
}

// A second call does nothing, as when the destructor follows an explicit stop().
void MetricsServer::stop() {
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

}  // namespace kova::stat
