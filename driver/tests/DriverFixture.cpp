/*
 * Puts a driver on a simulated machine inside the test process and gives tests short calls for
 * configuring and driving it. Configuration goes into the registry, start() hands control to
 * DriverEntry, and requests then go straight to KdvrDispatchIoctl with no socket between. What the
 * driver did comes back three ways: in the reply, in the log records, and in the port writes and
 * claims noted by the recording bus.
 */
#include "driver/tests/DriverFixture.h"

#include "common/protocol/LittleEndian.h"

namespace kova::driver::testing {

using namespace protocol;

std::vector<std::string> CollectedLog::messages() const {
    std::vector<std::string> out;
    for (const std::string &record : records) {
        // "\nD/M/Y h:m:s message": the message follows the second blank.
        size_t first = record.find(' ');
        size_t second = record.find(' ', first + 1);
        // A record without a second blank is kept whole: find gives npos, and npos + 1 wraps to 0.
        out.push_back(record.substr(second + 1));
    }
    return out;
}

platform::Status TestDeviceHost::createDevice() {
    if (failDevice) {
        return platform::Error{platform::winerror::kAccessDenied, "device refused"};
    }
    device = true;
    return {};
}

platform::Status TestDeviceHost::createSymbolicLink() {
    // A refused link leaves the device flag alone, so a test can see whether the driver deleted
    // the device afterwards.
    if (failLink) {
        return platform::Error{platform::winerror::kAccessDenied, "name taken"};
    }
    link = true;
    return {};
}

std::string standardMachine(const std::string &extra) {
    return "[machine]\npci_buses = 3\npci_bus_offset = 0x100000000\n"
           "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n"
           "[card.b]\nmodel = T380\nio_port = 0x280\nwindow = 0xCA000\n"
           "[card.p]\nmodel = T440\nbus = 2\nslot = 11\ncpus = 2\n"
           "[device.nic]\nbus = 0\nslot = 3\nvendor = 0x8086\ndevice = 0x100E\n" +
           extra;
}

void DriverFixture::makeMachine(const std::string &machineFile) {
    // The order matters: the recording bus keeps a reference to the machine's bus, and the driver
    // works on the recording bus. The members are declared in this order too, so they are
    // destroyed driver first.
    machine = std::make_unique<sim::testing::TestMachine>(machineFile);
    bus = std::make_unique<RecordingBus>(machine->bus());
    driver = std::make_unique<Driver>(*bus, registry, log);
}

LoadResult DriverFixture::start() {
    if (!driver) {
        makeMachine();
    }
    return driver->DriverEntry(host);
}

void DriverFixture::setParameter(unsigned card, const std::string &name, uint32_t value) {
    // ASSERT_TRUE leaves only this helper, not the calling test; the failure is still recorded
    // against the test.
    ASSERT_TRUE(registry.writeValue(Driver::FormRegistryPath(static_cast<uint8_t>(card)), name, value).ok());
}

void DriverFixture::configureIsa(unsigned card, uint32_t port, uint32_t segment, uint32_t offset,
                                 uint32_t size) {
    setParameter(card, "io_port", port);
    setParameter(card, "window_segment", segment);
    setParameter(card, "window_offset", offset);
    setParameter(card, "window_size", size);
}

void DriverFixture::configureT440(unsigned card, uint32_t busNumber, uint32_t slot, uint32_t cpu) {
    setParameter(card, "BusNumber", busNumber);
    setParameter(card, "SlotNumber", slot);
    setParameter(card, "CPU", cpu);
}

void DriverFixture::setAutoConfig(uint32_t value) {
    ASSERT_TRUE(registry.writeValue(kParametersKey, "AutoConfigT440", value).ok());
}

platform::DeviceReply DriverFixture::request(uint32_t code, std::vector<uint8_t> input,
                                             uint32_t outLength, std::vector<uint8_t> bulk) {
    platform::DeviceRequest r;
    r.controlCode = code;
    r.input = std::move(input);
    r.outputLength = outLength;
    r.bulk = std::move(bulk);
    // Sent on the handle member, so a test that changes it speaks as another handle.
    return driver->KdvrDispatchIoctl(handle, r);
}

uint8_t DriverFixture::registration(uint32_t code, unsigned card) {
    // The result byte goes out as 0xEE, and a reply of the wrong size also yields 0xEE, so a
    // result that was not filled in does not pass for zero.
    CardRequest r{static_cast<uint8_t>(card), 0xEE};
    auto bytes = r.encode();
    auto reply = request(code, {bytes.begin(), bytes.end()}, 2);
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value.
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.bytesReturned, 2u);
    return reply.output.size() == 2 ? reply.output[1] : 0xEE;
}

platform::DeviceReply DriverFixture::byteRequest(uint32_t code, unsigned card, uint32_t offset,
                                                 uint8_t value) {
    ByteRequest r{static_cast<uint8_t>(card), offset, value};
    auto bytes = r.encode();
    return request(code, {bytes.begin(), bytes.end()}, 6);
}

uint32_t DriverFixture::getCards() {
    auto reply = request(IOCTL_KOVA_GET_CARDS, {0xFF, 0, 0, 0}, 4);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(reply.output.size(), 4u);
    return getU32(reply.output, 0);
}

}  // namespace kova::driver::testing
