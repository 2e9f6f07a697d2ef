#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/DeviceFrame.h"
#include "platform/Result.h"

// What one device server holds and admits, whatever its clients do.
//
// Memory. A connection holds at most one maximal request frame of received bytes
// (kMaxFrameSize: its header, the largest input buffer and the largest bulk data), and
// replies not yet taken by the client up to replyBacklog plus one maximal frame: while more
// than replyBacklog bytes of replies wait for the client to read them, the server neither
// reads that connection's requests nor carries out the ones it already holds (back
// pressure), so a client that sends and never reads only fills its own socket. The bound of
// one connection is connectionByteBound(limits), about 2.4 MiB with the default limits; the
// whole server holds at most maxConnections times that.
//
// Stalls. A request frame begun must be complete within frameStallMs of its first byte
// being read, or the connection is closed. Time the server spends not reading a connection
// (back pressure) does not count against it.
//
// Fairness. Each turn of the loop carries out at most framesPerTurn requests of any one
// connection before it looks at the others, so one client's pipelined requests delay
// another's reply by at most framesPerTurn requests per busy connection.
//
// Admission. At most maxConnections connections in all and maxConnectionsPerUser from one
// user (the peer's uid); the server never counts on more descriptors than its limit leaves
// after kReservedDescriptors for the rest of the process. A connection over a cap is
// accepted and closed at once, so it learns at its first request and does not wait in the
// backlog. When accept still fails for want of descriptors, the server gives up a spare one
// it keeps open for the purpose, takes the waiting connection and closes it, so the
// listening socket does not stay readable and the loop does not spin; new clients get in
// again as soon as others leave.
namespace kova::platform {

// Descriptors of the process left out of what the server admits as connections.
inline constexpr std::size_t kReservedDescriptors = 32;

// The largest request or reply frame.
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxBufferLength + kMaxBulkLength;

struct DeviceServerLimits {
    std::size_t maxConnections = 128;
    std::size_t maxConnectionsPerUser = 32;
    std::size_t replyBacklog = 256 * 1024;
    uint32_t frameStallMs = 10000;
    unsigned framesPerTurn = 8;
};

// The most bytes of buffers one connection holds under these limits.
constexpr std::size_t connectionByteBound(const DeviceServerLimits &limits) {
    return kMaxFrameSize + limits.replyBacklog + kMaxFrameSize;
}

// Identifies one connection of a device server for as long as the server runs.
using ClientId = uint64_t;

// The server side of a device socket. Start-up is split in the steps a driver's start needs
// to tell apart: create the endpoint, bind it at its name, and only then accept clients.
//
// serve() runs the loop on the calling thread until stop(): any number of clients up to the
// limits above, each complete request frame handed to the handler in the order it arrived on
// its connection, one at a time, so a handler needs no lock of its own against other
// requests of this server. Malformed or truncated frames never reach the handler.
//
// A client may ask for a shared request ring (DeviceRing.h) as its first frame; its requests
// then come through the ring and are carried out by a thread of that connection, still one
// request of the whole server at a time, taken in the order they arrived, and the disconnect
// handler too. A ring holds kRingSize bytes of shared memory besides the bound above; it
// ends with its connection, and no request is carried out once serve() has returned.
class DeviceServer {
  public:
    using Handler = std::function<DeviceReply(ClientId client, const DeviceRequest &request)>;
    // Called once when a client's connection ends, however it ends. Optional.
    using DisconnectHandler = std::function<void(ClientId client)>;

    // What the loop has done so far; readable from any thread while it runs.
    struct Stats {
        uint64_t loopTurns = 0;
        uint64_t connections = 0;          // open now
        uint64_t refusedConnections = 0;   // accepted and closed at once
        uint64_t stalledConnections = 0;   // closed because a frame did not complete in time
        uint64_t peakConnectionBytes = 0;  // the most buffer bytes one connection has held
        uint64_t rings = 0;                // connections whose requests come through a ring
    };

    DeviceServer(Handler handler, DisconnectHandler onDisconnect = {},
                 DeviceServerLimits limits = {});
    ~DeviceServer();  // closes every connection and removes the socket it bound
    DeviceServer(const DeviceServer &) = delete;
    DeviceServer &operator=(const DeviceServer &) = delete;

    // Creates the endpoint (the socket itself).
    Status create();
    // Binds it at path (an old socket file left there is replaced) and sets the mode that
    // admits root and the "kova" group.
    Status bindAt(const std::filesystem::path &path);
    // Starts accepting clients.
    Status listen();

    // Serves until stop() is called from any thread or a signal handler.
    void serve();
    void stop();

    const std::filesystem::path &path() const;
    Stats stats() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kova::platform
