#pragma once

#include <cstdint>
#include <string>

#include "driver/CardTable.h"
#include "driver/HandleClaims.h"
#include "driver/StartUpLog.h"
#include "hw/Bus.h"
#include "platform/DeviceFrame.h"
#include "platform/Registry.h"

namespace kova::driver {

// What the driver's start needs from the host it runs in: the device and its name. The
// daemon creates the device socket ("IoCreateDevice") and binds it at run/kova/kova
// ("IoCreateSymbolicLink"); clients are admitted only after DriverEntry succeeded.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;
    virtual platform::Status createDevice() = 0;
    virtual platform::Status createSymbolicLink() = 0;
    virtual void deleteSymbolicLink() = 0;
    virtual void deleteDevice() = 0;
};

// Start-up statuses of the driver load.
inline constexpr uint32_t STATUS_SUCCESS = 0;
inline constexpr uint32_t STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr uint32_t STATUS_OBJECT_NAME_COLLISION = 0xC0000035;
inline constexpr uint32_t STATUS_UNSUCCESSFUL = 0xC0000001;

// The result of DriverEntry: a status and, on failure, a sentence for the operator.
struct LoadResult {
    uint32_t status = STATUS_SUCCESS;
    std::string reason;
    bool ok() const { return status == STATUS_SUCCESS; }
};

// The pass-through driver: the card table filled from the registry at start, the resources
// claimed on the hardware bus, and every device-control request served from it. The driver
// core has no sockets and no files of its own: it sees the hardware bus, the registry's
// query tables and a log sink.
//
// Requests are served one at a time (the daemon's device server hands them over in order),
// so an ISA page selection and the access that follows it are never separated by another
// caller's page selection on the same card.
class Driver {
public:
    Driver(hw::Bus &bus, const platform::Registry &registry, LogSink &log);

    // The start, in order: device, link, card table, parameters from the registry,
    // resources. On failure every step taken is undone and the reason is logged.
    LoadResult DriverEntry(DeviceHost &host);
    // Gives the resources back and removes the device and its link.
    void KdvrUnloadDriver(DeviceHost &host);

    // Create of a handle: success, nothing changes.
    static platform::DeviceReply KdvrDispatch();
    // One device-control request on an open handle. The handle tells whose registrations and
    // loading claims a request makes or gives back.
    platform::DeviceReply KdvrDispatchIoctl(HandleId handle, const platform::DeviceRequest &request);
    // A request on the driver's own handle, which is never closed.
    platform::DeviceReply KdvrDispatchIoctl(const platform::DeviceRequest &request) {
        return KdvrDispatchIoctl(kDriverHandle, request);
    }
    // Close of a handle: every registration it still holds is given back as a deregistration
    // would, and a card it left prepared for loading is released as load complete would, so
    // a process that ends without deregistering leaves no card counted or locked.
    void KdvrDispatchClose(HandleId handle);
    static constexpr HandleId kDriverHandle = 0;

    const CardTable &table() const { return table_; }
    const HandleClaims &claims() const { return claims_; }

    // The routines of the card table, public for the requests and the tests.
    platform::Result<uint32_t> MapSetZ80Window(uint32_t offset, uint8_t card);
    bool MapMemory(uint8_t card);
    void UnmapMemory(uint8_t card);
    bool InitializeCard440(uint8_t card);
    bool DoMemoryTest(uint8_t card);
    static std::string FormRegistryPath(uint8_t card);

    // Start-up steps, public for the tests.
    void LoadParameters();
    void FindBoards();
    bool ReserveResources();
    void FreeResources();

    void StartUpLog(const std::string &message) { log_.record(message); }

    // Makes sure the machine behind the bus is there before a request touches it: the loss of
    // the machine is logged once and fails the request; when a machine serves again, the
    // driver claims the cards' resources again and maps the cards that are in use.
    platform::Status checkMachine();

    // The state changes behind the deregistration and load complete requests: one
    // registration fewer (the last one unmaps the card), the loading stage ended.
    void releaseRegistration(uint8_t card);
    void endLoading(uint8_t card);

private:
    friend class RequestHandlers;

    hw::Bus &bus_;
    const platform::Registry &registry_;
    StartUpLogWriter log_;
    CardTable table_;
    HandleClaims claims_;
    uint64_t attachment_ = 0;  // the bus attachment the card table's mappings belong to
    bool lossLogged_ = false;
    bool machineUnusable_ = false;
};

// The key below which the driver's parameters live, relative to HKEY_LOCAL_MACHINE.
inline constexpr const char *kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters";

}  // namespace kova::driver
