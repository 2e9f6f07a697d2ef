#pragma once

#include <cstdint>
#include <vector>

#include "common/protocol/PciCardList.h"
#include "hw/Bus.h"
#include "platform/DeviceFrame.h"

// What conf440 does: it scans the PCI buses of the hardware bus for T440 cards and answers
// the configurator's one request, control code 0x22003C, with the card list. Every other
// request is refused.
namespace kova::conf440 {

// The status of a refused request: the code is not one this device serves, or its output
// buffer cannot hold the 50-byte list.
inline constexpr uint32_t kStatusInvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;

// The T440 cards of buses 0, 1, ... in bus and slot order, slots 0 to 31 of each. The buses
// are numbered without gaps: the scan ends at the first bus that does not exist (a read that
// gives no bytes or fails).
std::vector<protocol::PciCardEntry> scanT440Cards(hw::Bus &bus);

// The reply to one request of a client.
platform::DeviceReply answerRequest(hw::Bus &bus, const platform::DeviceRequest &request);

}  // namespace kova::conf440
