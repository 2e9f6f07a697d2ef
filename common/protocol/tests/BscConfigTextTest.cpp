/*
 * Pins the text that WriteConfigurationText makes of a record: an empty line, a heading with the
 * logical card number, three hardware lines, then one "name = value" line for each parameter. The
 * type of the last argument selects the hardware lines, with port, segment and window for
 * IsaHardwareText and bus, slot and CPU for T440HardwareText. linesOf splits the text so that
 * lines can be compared by position, and bscValueText is tested alone for the number formats.
 */
#include "common/protocol/BscConfigText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempRoot.h"

namespace kova::protocol {
namespace {

using testsupport::linesOf;

// The whole text is spelled out, so a changed name, order or spacing in any line fails here.
TEST(BscConfigTextTest, DefaultRecordIsaEditionCardZero) {
    const std::string text = WriteConfigurationText(BscConfig::defaults(), 0,
                                                    IsaHardwareText{"0x360", "0xD000", "0x0000"});
    const std::vector<std::string> expected{
        "",
        "Configuration settings for logical card 0...",
        "io_port = 0x360",
        "mem_segment = 0xD000",
        "mem_window = 0",
        "code_configuration = 0",
        "line_speed_number = 0",
        "max_data_frame_size = 1000",
        "secondary_station = 1",
        "num_consec_PAD_eof = 5",
        "num_add_lead_SYN = 2",
        "conversational_mode = 1",
        "pp_dial_up_operation = 0",
        "switched_CTS_RTS = 0",
        "EBCDIC_encoding = 1",
        "auto_open = 1",
        "misc_bits = 0x00",
        "protocol_options1 = 0x00",
        "protocol_options2 = 0x00",
        "reserved_pp = 0x0000",
        "max_retransmissions = 10",
        "fast_poll_retries = 10",
        "TTD_retries = 3",
        "restart_timer = 10",
        "pp_slow_restart_timer = 1000",
        "TTD_timer = 50",
        "pp_delay_between_EOT_ENQ = 100",
        "response_timer = 50",
        "rx_data_timer = 100",
        "NAK_retrans_delay_timer = 40",
        "wait_CTS_timer = 50",
        "mp_max_consec_ETX = 5",
        "mp_general_poll_address = 127",
        "sec_poll_timeout = 2000",
        "pri_poll_skips_inactive = 20",
        "sec_additional_stn_send_gpoll = 3",
        "pri_select_retries = 10",
        "mp_multipoint_options = 0x00",
        "reserved(V.35) = 0",
    };
    EXPECT_EQ(linesOf(text), expected);
    // Checked on the raw text, because the split lines do not carry their newline characters.
    EXPECT_EQ(text.back(), '\n');
}

// The CPU number is written as a letter: 1 gives B, and a default T440HardwareText gives A. The
// uneven spaces and tabs before the equals signs are part of the expected format.
TEST(BscConfigTextTest, T440EditionHardwareLines) {
    const std::string text =
        WriteConfigurationText(BscConfig::defaults(), 15, T440HardwareText{2, 11, 1});
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Configuration settings for logical card 15...");
    EXPECT_EQ(lines[2], "BusNumber  = 2");
    EXPECT_EQ(lines[3], "SlotNumber = 11");
    EXPECT_EQ(lines[4], "CPU\t\t   = B");
    // Two lines for the blank and the heading, three for the hardware, and one for each entry of
    // the parameter table, so the sum follows the table when it grows.
    EXPECT_EQ(lines.size(), 2u + 3u + kBscParameters.size());
    EXPECT_EQ(linesOf(WriteConfigurationText(BscConfig::defaults(), 0, T440HardwareText{}))[4],
              "CPU\t\t   = A");
}

// The offset arrives as text, and its third character is the first digit after "0x": "0xC000"
// gives C. The remaining digits are not shown.
TEST(BscConfigTextTest, WindowLineTakesTheOffsetsThirdCharacter) {
    const std::vector<std::string> lines = linesOf(WriteConfigurationText(
        BscConfig::defaults(), 3, IsaHardwareText{"0x254", "0xA000", "0xC000"}));
    EXPECT_EQ(lines[2], "io_port = 0x254");
    EXPECT_EQ(lines[3], "mem_segment = 0xA000");
    EXPECT_EQ(lines[4], "mem_window = C");
}

// The bit and reserved fields tried here are written in upper-case hex, padded to the field's
// width: 0x5 in one byte becomes 0x05, and 0x0bcd in two bytes becomes 0x0BCD. The retry count is
// plain decimal, and 65535 shows that a 16-bit value is not taken as signed.
TEST(BscConfigTextTest, ValuesAreWrittenInTheirFormats) {
    BscConfig record = BscConfig::defaults();
    record.set(bscparam::kMiscBits, 0xab);
    record.set(bscparam::kReservedPp, 0x0bcd);
    record.set(bscparam::kMpMultipointOptions, 0x5);
    record.set(bscparam::kFastPollRetries, 65535);
    EXPECT_EQ(bscValueText(record, bscparam::kMiscBits), "0xAB");
    EXPECT_EQ(bscValueText(record, bscparam::kReservedPp), "0x0BCD");
    EXPECT_EQ(bscValueText(record, bscparam::kMpMultipointOptions), "0x05");
    EXPECT_EQ(bscValueText(record, bscparam::kFastPollRetries), "65535");
}

}  // namespace
}  // namespace kova::protocol
