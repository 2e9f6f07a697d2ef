#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/DeviceFrame.h"
#include "platform/Result.h"

namespace kova::platform {

// Identifies one connection of a device server for as long as the server runs.
using ClientId = uint64_t;

// The server side of a device socket. Start-up is split in the steps a driver's start needs
// to tell apart: create the endpoint, bind it at its name, and only then accept clients.
//
// serve() runs the loop on the calling thread until stop(): any number of clients, each
// complete request frame handed to the handler in the order it arrived, one at a time, so a
// handler needs no lock of its own against other requests of this server. Malformed or
// truncated frames never reach the handler.
class DeviceServer {
public:
    using Handler = std::function<DeviceReply(ClientId client, const DeviceRequest &request)>;
    // Called once when a client's connection ends, however it ends. Optional.
    using DisconnectHandler = std::function<void(ClientId client)>;

    DeviceServer(Handler handler, DisconnectHandler onDisconnect = {});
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

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kova::platform
