/*
 * Brings the driver up and takes it down through a DeviceHost. DriverEntry() returns at the first
 * step that fails, after removing what the earlier steps made, with the link going before the
 * device.
 */
#include "driver/Driver.h"

namespace kova::driver {

Driver::Driver(hw::Bus &bus, const platform::Registry &registry, LogSink &log)
    : bus_(bus), registry_(registry), log_(log) {}

LoadResult Driver::DriverEntry(DeviceHost &host) {
    if (auto created = host.createDevice(); !created) {
        StartUpLog("IoCreateDevice() Failed.");
        return {STATUS_UNSUCCESSFUL, "IoCreateDevice() Failed. " + created.error().message};
    }
    if (auto linked = host.createSymbolicLink(); !linked) {
        StartUpLog("IoCreateSymbolicLink() Failed.");
        host.deleteDevice();
        return {STATUS_OBJECT_NAME_COLLISION, "IoCreateSymbolicLink() Failed. " + linked.error().message};
    }
    for (CardEntry &entry : table_.cards) {
        entry.hw_type = kHwTypeIsa;
    }
    // Without an attachment the start goes on and attachment_ keeps its value, 0 in a new Driver.
    if (auto attachment = bus_.attachment()) {
        attachment_ = *attachment;  // the machine the card table is filled from
    }
    LoadParameters();
    // adapterFound is tested only after LoadParameters(), and a missing adapter is fatal only when
    // AutoConfigT440 is 1. ReserveResources() has not run yet, so there is no FreeResources()
    // here.
    if (table_.AutoConfigT440 == 1 && !table_.adapterFound) {
        const char *message =
            "Configured for autodetection of T440 PCI card but no card was found. Please make sure "
            "T440 is properly inserted into the slot.";
        StartUpLog(message);
        host.deleteSymbolicLink();
        host.deleteDevice();
        return {STATUS_INSUFFICIENT_RESOURCES, message};
    }
    if (!ReserveResources()) {
        FreeResources();
        host.deleteSymbolicLink();
        host.deleteDevice();
        return {STATUS_INSUFFICIENT_RESOURCES,
                "the cards' resources could not be reserved (see the driver's log)"};
    }
    // An empty LoadResult carries STATUS_SUCCESS, so ok() is true.
    return {};
}

void Driver::KdvrUnloadDriver(DeviceHost &host) {
    FreeResources();
    host.deleteDevice();
    host.deleteSymbolicLink();
}

}  // namespace kova::driver
