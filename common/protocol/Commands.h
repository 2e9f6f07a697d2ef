#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The BSC V2 firmware's command codes and the names under which the command trace shows them.
namespace kova::protocol {

namespace command {
inline constexpr uint8_t kBscRead = 0x00;
inline constexpr uint8_t kBscWrite = 0x01;
inline constexpr uint8_t kOpenLink = 0x02;
inline constexpr uint8_t kCloseLink = 0x03;
inline constexpr uint8_t kCamWrite = 0x04;
inline constexpr uint8_t kCamRead = 0x05;
inline constexpr uint8_t kLinkStatus = 0x06;
inline constexpr uint8_t kReadOperationalStats = 0x07;
inline constexpr uint8_t kFlushOperationalStats = 0x08;
inline constexpr uint8_t kReadCommsErrStats = 0x09;
inline constexpr uint8_t kFlushCommsErrStats = 0x0A;
inline constexpr uint8_t kReadBscErrStats = 0x0B;
inline constexpr uint8_t kFlushBscErrStats = 0x0C;
inline constexpr uint8_t kFlushBscTextBuffers = 0x0D;
inline constexpr uint8_t kSetConfiguration = 0x0E;
inline constexpr uint8_t kReadConfiguration = 0x0F;
inline constexpr uint8_t kSetModemStatus = 0x10;
inline constexpr uint8_t kReadModemStatus = 0x11;
inline constexpr uint8_t kReadCodeVersion = 0x12;
// Codes 0x13 to 0x1F are unassigned.
inline constexpr uint8_t kAddStation = 0x20;
inline constexpr uint8_t kDeleteStation = 0x21;
inline constexpr uint8_t kDeleteAllStations = 0x22;
inline constexpr uint8_t kListStations = 0x23;
inline constexpr uint8_t kSetGenSpecPoll = 0x24;
inline constexpr uint8_t kSetStationStatus = 0x25;

// The highest code the trace has a name for.
inline constexpr uint8_t kLastNamedCode = 0x25;
}  // namespace command

// The trace's name table: one text per code 0x00 to 0x25. The unassigned codes 0x13 to 0x1F
// are named by the code itself in two lower-case hexadecimal digits ("0x13" .. "0x1f").
inline constexpr std::size_t kCommandNameCount = 38;
extern const std::array<std::string_view, kCommandNameCount> kCommandNames;

// What the trace shows in place of a name for a code above 0x25.
inline constexpr std::string_view kUnknownCommandText = "UNKNOWN COMMAND!";

// The name of a code from the table, or nothing for a code above 0x25 (which is not looked up).
std::optional<std::string_view> commandName(uint8_t code);

}  // namespace kova::protocol
