#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Result.h"
#include "sim/line/Line.h"
#include "sim/tcp/TcpEndpoint.h"
#include "sim/tcp/WireBridge.h"

// A line end that is a TCP connection to a peer outside the machine.
//
// The end is a port of its line like a card's: while a peer is connected it listens with DTR
// raised, so the cards of the line see carrier; when the peer goes away DTR drops with it and
// the cards see carrier fall. A listening end takes the next peer that connects (one at a
// time: a second one is turned away while the first is connected); a connecting end tries
// again every kReconnectMs until a peer answers, and again after it goes away.
//
// The socket work runs on a thread of the end's own, so a silent or slow peer never holds up
// the machine. The machine calls service() with its lock held: it hands what the line
// delivered to the thread and puts what the peer sent on the line, one burst at a time at the
// line's bit rate. Received bytes wait in a bounded buffer; while it is full the thread stops
// reading, so a flooding peer is held back by TCP's own flow control and costs the machine no
// more than the line's speed.
namespace kova::sim::tcp {

struct TcpEndStatus {
    std::string line;
    std::string end;    // the end as the machine file names it
    std::string state;  // "listening 127.0.0.1:4100", "connecting", "connected"
    std::string peer;   // "127.0.0.1:40112", empty without a peer
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint64_t framesIn = 0;
    uint64_t framesOut = 0;
    uint64_t droppedIn = 0;  // bytes from the peer that belonged to no frame
    uint64_t connections = 0;
    uint16_t localPort = 0;  // a listening end's bound port
    std::size_t unsent = 0;  // bytes for the peer not yet handed to the socket
};

// One line for the control interface: "l1  tcp-listen 127.0.0.1:4100  connected  peer
// 127.0.0.1:40112  in 120 bytes 9 frames  out 88 bytes 9 frames  dropped 0  connections 1".
std::string describe(const TcpEndStatus &status);

class TcpEnd {
  public:
    static constexpr uint32_t kReconnectMs = 250;
    static constexpr std::size_t kInboxLimit = 64 * 1024;

    // Binds a listening end at once (so a port in use is reported at start) and starts the
    // thread. `wake` is called from the thread when the machine has something to do.
    static platform::Result<std::unique_ptr<TcpEnd>> start(const std::string &lineName,
                                                           const TcpEndpoint &endpoint,
                                                           line::LinePort &port, bsc::CodeSet code,
                                                           std::function<void()> wake);
    ~TcpEnd();
    TcpEnd(const TcpEnd &) = delete;
    TcpEnd &operator=(const TcpEnd &) = delete;

    // With the machine's lock held, at machine time nowUs (microseconds).
    void service(uint64_t nowUs);
    std::optional<uint64_t> nextWakeup() const;

    TcpEndStatus status() const;
    // The port a listening end is bound to (the one chosen when the file said 0).
    uint16_t boundPort() const { return boundPort_; }

  private:
    TcpEnd(const std::string &lineName, const TcpEndpoint &endpoint, line::LinePort &port,
           bsc::CodeSet code, std::function<void()> wake);
    void run();
    bool connectOnce();
    void closeConnection();
    void poke();

    std::string lineName_;
    TcpEndpoint endpoint_;
    line::LinePort &port_;
    std::function<void()> wake_;
    WireBridge bridge_;
    uint16_t boundPort_ = 0;

    // The machine's side (under the machine's lock).
    uint64_t seenGeneration_ = 0;
    bool attached_ = false;
    std::vector<std::vector<uint8_t>> pendingBursts_;

    // Shared with the thread.
    mutable std::mutex mutex_;
    std::vector<uint8_t> inbox_;
    std::vector<uint8_t> outbox_;
    bool connected_ = false;
    uint64_t generation_ = 0;  // counts connections made and lost
    std::string peer_;
    std::string state_;
    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;
    uint64_t connections_ = 0;

    int listenFd_ = -1;
    int connFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kova::sim::tcp
