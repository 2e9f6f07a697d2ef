#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/protocol/LittleEndian.h"

// The BSC V2 configuration record: 48 bytes that set the line speed, the station role, the
// character code, the retry counts, the timers and a few option bits of the card's firmware.
// The configurator edits it and keeps it in a file of exactly these 48 bytes; the code loader
// places it at card offset 0x0010; the firmware reads it there.
//
// The record is described by ONE parameter table. The table's order is the record's order:
// each field follows the previous one without padding, two-byte fields are little-endian and
// need not be aligned (reserved_pp sits at offset 0x0F). Every reader and writer of the
// record (the accessors below, the default record, the check, the text form) works from it.
namespace kova::protocol {

inline constexpr std::size_t kBscConfigSize = 48;

// How a field is written in the text form.
enum class BscTextFormat : uint8_t {
    Decimal,  // "%u"
    Hex2,     // "0x%02X"
    Hex4,     // "0x%04X"
};

struct BscParameter {
    uint8_t index;          // position in the table
    uint8_t offset;         // byte offset in the record
    uint8_t width;          // 1 or 2 bytes
    std::string_view name;  // as the user sees it, in the value list and the text form
    BscTextFormat format;   // text form of the value
    uint16_t defaultValue;  // value in a new record
};

// The parameter indexes, by name.
namespace bscparam {
inline constexpr uint8_t kCodeConfiguration = 0;
inline constexpr uint8_t kLineSpeedNumber = 1;
inline constexpr uint8_t kMaxDataFrameSize = 2;
inline constexpr uint8_t kSecondaryStation = 3;
inline constexpr uint8_t kNumConsecPadEof = 4;
inline constexpr uint8_t kNumAddLeadSyn = 5;
inline constexpr uint8_t kConversationalMode = 6;
inline constexpr uint8_t kPpDialUpOperation = 7;
inline constexpr uint8_t kSwitchedCtsRts = 8;
inline constexpr uint8_t kEbcdicEncoding = 9;
inline constexpr uint8_t kAutoOpen = 10;
inline constexpr uint8_t kMiscBits = 11;
inline constexpr uint8_t kProtocolOptions1 = 12;
inline constexpr uint8_t kProtocolOptions2 = 13;
inline constexpr uint8_t kReservedPp = 14;
inline constexpr uint8_t kMaxRetransmissions = 15;
inline constexpr uint8_t kFastPollRetries = 16;
inline constexpr uint8_t kTtdRetries = 17;
inline constexpr uint8_t kRestartTimer = 18;
inline constexpr uint8_t kPpSlowRestartTimer = 19;
inline constexpr uint8_t kTtdTimer = 20;
inline constexpr uint8_t kPpDelayBetweenEotEnq = 21;
inline constexpr uint8_t kResponseTimer = 22;
inline constexpr uint8_t kRxDataTimer = 23;
inline constexpr uint8_t kNakRetransDelayTimer = 24;
inline constexpr uint8_t kWaitCtsTimer = 25;
inline constexpr uint8_t kMpMaxConsecEtx = 26;
inline constexpr uint8_t kMpGeneralPollAddress = 27;
inline constexpr uint8_t kSecPollTimeout = 28;
inline constexpr uint8_t kPriPollSkipsInactive = 29;
inline constexpr uint8_t kSecAdditionalStnSendGpoll = 30;
inline constexpr uint8_t kPriSelectRetries = 31;
inline constexpr uint8_t kMpMultipointOptions = 32;
inline constexpr uint8_t kReservedV35 = 33;
inline constexpr std::size_t kCount = 34;
}  // namespace bscparam

// clang-format off
inline constexpr std::array<BscParameter, bscparam::kCount> kBscParameters{{
    { 0, 0x00, 1, "code_configuration",            BscTextFormat::Decimal, 0},
    { 1, 0x01, 1, "line_speed_number",             BscTextFormat::Decimal, 0},
    { 2, 0x02, 2, "max_data_frame_size",           BscTextFormat::Decimal, 1000},
    { 3, 0x04, 1, "secondary_station",             BscTextFormat::Decimal, 1},
    { 4, 0x05, 1, "num_consec_PAD_eof",            BscTextFormat::Decimal, 5},
    { 5, 0x06, 1, "num_add_lead_SYN",              BscTextFormat::Decimal, 2},
    { 6, 0x07, 1, "conversational_mode",           BscTextFormat::Decimal, 1},
    { 7, 0x08, 1, "pp_dial_up_operation",          BscTextFormat::Decimal, 0},
    { 8, 0x09, 1, "switched_CTS_RTS",              BscTextFormat::Decimal, 0},
    { 9, 0x0A, 1, "EBCDIC_encoding",               BscTextFormat::Decimal, 1},
    {10, 0x0B, 1, "auto_open",                     BscTextFormat::Decimal, 1},
    {11, 0x0C, 1, "misc_bits",                     BscTextFormat::Hex2,    0x00},
    {12, 0x0D, 1, "protocol_options1",             BscTextFormat::Hex2,    0x00},
    {13, 0x0E, 1, "protocol_options2",             BscTextFormat::Hex2,    0x00},
    {14, 0x0F, 2, "reserved_pp",                   BscTextFormat::Hex4,    0x0000},
    {15, 0x11, 1, "max_retransmissions",           BscTextFormat::Decimal, 10},
    {16, 0x12, 2, "fast_poll_retries",             BscTextFormat::Decimal, 10},
    {17, 0x14, 2, "TTD_retries",                   BscTextFormat::Decimal, 3},
    {18, 0x16, 2, "restart_timer",                 BscTextFormat::Decimal, 10},
    {19, 0x18, 2, "pp_slow_restart_timer",         BscTextFormat::Decimal, 1000},
    {20, 0x1A, 2, "TTD_timer",                     BscTextFormat::Decimal, 50},
    {21, 0x1C, 2, "pp_delay_between_EOT_ENQ",      BscTextFormat::Decimal, 100},
    {22, 0x1E, 2, "response_timer",                BscTextFormat::Decimal, 50},
    {23, 0x20, 2, "rx_data_timer",                 BscTextFormat::Decimal, 100},
    {24, 0x22, 2, "NAK_retrans_delay_timer",       BscTextFormat::Decimal, 40},
    {25, 0x24, 2, "wait_CTS_timer",                BscTextFormat::Decimal, 50},
    {26, 0x26, 1, "mp_max_consec_ETX",             BscTextFormat::Decimal, 5},
    {27, 0x27, 1, "mp_general_poll_address",       BscTextFormat::Decimal, 127},
    {28, 0x28, 2, "sec_poll_timeout",              BscTextFormat::Decimal, 2000},
    {29, 0x2A, 1, "pri_poll_skips_inactive",       BscTextFormat::Decimal, 20},
    {30, 0x2B, 1, "sec_additional_stn_send_gpoll", BscTextFormat::Decimal, 3},
    {31, 0x2C, 1, "pri_select_retries",            BscTextFormat::Decimal, 10},
    {32, 0x2D, 1, "mp_multipoint_options",         BscTextFormat::Hex2,    0x00},
    {33, 0x2E, 2, "reserved(V.35)",                BscTextFormat::Decimal, 0},
}};
// clang-format on

// The table describes the record completely: indexes in order, fields back to back, the last
// field ending at byte 48.
consteval bool bscParameterTableIsContiguous() {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kBscParameters.size(); ++i) {
        const BscParameter &p = kBscParameters[i];
        if (p.index != i || p.offset != offset || (p.width != 1 && p.width != 2)) {
            return false;
        }
        if (p.width == 1 && p.defaultValue > 0xFF) {
            return false;
        }
        offset += p.width;
    }
    return offset == kBscConfigSize;
}
static_assert(bscParameterTableIsContiguous(), "the parameter table must cover the 48 bytes");

// The parameter of a name as the user sees it ("reserved(V.35)" included); exact spelling.
std::optional<uint8_t> findBscParameter(std::string_view name);

// misc_bits: the two bits the configurator shows. Reading its two check boxes back rebuilds
// the whole byte, so bits 2 to 7 are cleared whenever the controls are read into the record.
inline constexpr uint8_t kMiscPassiveReceive = 0x01;
inline constexpr uint8_t kMiscStreamingReceive = 0x02;

constexpr uint8_t miscBitsFromBoxes(bool passiveReceive, bool streamingReceive) {
    return static_cast<uint8_t>((passiveReceive ? kMiscPassiveReceive : 0) |
                                (streamingReceive ? kMiscStreamingReceive : 0));
}
constexpr bool passiveReceiveBox(uint8_t miscBits) {
    return (miscBits & kMiscPassiveReceive) != 0;
}
constexpr bool streamingReceiveBox(uint8_t miscBits) {
    return (miscBits & kMiscStreamingReceive) != 0;
}

// A check box shows a byte as checked when it is nonzero; read back it stores 1 or 0.
constexpr bool checkBoxShows(uint16_t value) {
    return value != 0;
}
constexpr uint8_t checkBoxByte(bool checked) {
    return checked ? 1 : 0;
}

// The line speed table: line_speed_number is the index of the baud rate list's entry.
inline constexpr std::array<std::string_view, 11> kLineSpeedTexts{"External clocking",
                                                                  "1200",
                                                                  "2400",
                                                                  "4800",
                                                                  "9600",
                                                                  "19200",
                                                                  "38400",
                                                                  "45000",
                                                                  "56000",
                                                                  "74000",
                                                                  "112000"};

// The bit rate of a line speed number; 0 for external clocking and for numbers past the table.
uint32_t lineSpeedBitsPerSecond(uint8_t lineSpeedNumber);

// reserved(V.35): the interface. The configurator writes only these two values.
inline constexpr uint16_t kInterfaceRs232 = 0;
inline constexpr uint16_t kInterfaceV35 = 1;
inline constexpr std::array<std::string_view, 2> kInterfaceTexts{"RS232", "V.35"};

// The record: 48 bytes, read and written field by field through the parameter table.
class BscConfig {
  public:
    using Bytes = std::array<uint8_t, kBscConfigSize>;

    // All 48 bytes zero (the configurator's record before anything is loaded).
    constexpr BscConfig() : bytes_{} {}
    constexpr explicit BscConfig(const Bytes &bytes) : bytes_(bytes) {}

    // The record of a new configuration entry, built from the table's defaults.
    static constexpr BscConfig defaults() {
        BscConfig record;
        for (const BscParameter &p : kBscParameters) {
            record.set(p.index, p.defaultValue);
        }
        return record;
    }

    // A field's value, a one-byte field widened to 16 bits. index must be below 34.
    constexpr uint16_t get(uint8_t index) const {
        const BscParameter &p = kBscParameters[index];
        return p.width == 1 ? getU8(bytes_, p.offset) : getU16(bytes_, p.offset);
    }

    // Stores a value cut to the field's width (a one-byte field keeps the low 8 bits).
    constexpr void set(uint8_t index, uint32_t value) {
        const BscParameter &p = kBscParameters[index];
        if (p.width == 1) {
            putU8(bytes_, p.offset, static_cast<uint8_t>(value & 0xFF));
        } else {
            putU16(bytes_, p.offset, static_cast<uint16_t>(value & 0xFFFF));
        }
    }

    const Bytes &bytes() const { return bytes_; }
    Bytes &bytes() { return bytes_; }
    std::span<const uint8_t, kBscConfigSize> span() const { return bytes_; }

    // Copies the first min(48, data.size()) bytes of data over the record; the rest of the
    // record keeps its contents. Returns the number of bytes taken.
    std::size_t assignPrefix(std::span<const uint8_t> data);

    friend constexpr bool operator==(const BscConfig &, const BscConfig &) = default;

  private:
    Bytes bytes_;
};

// Copies the 48-byte default record into the current record.
void ResetConfiguration(BscConfig &record);

}  // namespace kova::protocol
