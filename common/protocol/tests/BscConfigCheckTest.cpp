/*
 * Pins the validation of a BSC configuration record: which values CheckConfiguration refuses, the
 * exact message texts and their order. The record tests begin with the default record, which
 * passes, and change one or a few fields, so an error can only come from the changed values. A
 * failed record is expected to end its messages with a closing line. The tests of CheckValueRange
 * call one row of the value list directly and expect no such line. The last test ties the order of
 * that list to the field names, which the row numbers used by the range tests depend on.
 */
#include "common/protocol/BscConfigCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::protocol {
namespace {

using Messages = std::vector<std::string>;

// Expected once, after all errors, and only when the record fails; a record that passes through
// CheckConfiguration here has no messages at all.
const std::string kClosing = "Configuration should not be saved as is.";

TEST(BscConfigCheckTest, DefaultRecordPassesWithoutAnyMessage) {
    const BscCheckResult result = CheckConfiguration(BscConfig::defaults());
    EXPECT_TRUE(result.valid);
    EXPECT_TRUE(result.messages.empty());
}

struct ValueCase {
    const char *label;
    uint8_t index;
    uint32_t value;
    Messages expected;  // empty: the record passes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its output,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const ValueCase &c, std::ostream *out) {
    *out << c.label;
}

class BscValueCheckTest : public testing::TestWithParam<ValueCase> {};

// The verdict is derived from the expected list: valid must be true exactly when that list is
// empty. A row therefore cannot describe a record that passes and still carries a message.
TEST_P(BscValueCheckTest, OneValue) {
    const ValueCase &c = GetParam();
    BscConfig record = BscConfig::defaults();
    record.set(c.index, c.value);
    const BscCheckResult result = CheckConfiguration(record);
    EXPECT_EQ(result.valid, c.expected.empty());
    EXPECT_EQ(result.messages, c.expected);
}

// Numeric limits are tried on both sides: 4000 passes and 4001 fails, 13107 passes and 13108
// fails. Zero is an error only where the minimum is 1, so mp_general_poll_address and
// num_add_lead_SYN accept it. misc_bits is judged by its combination of bits: 0x03 has passive
// receive (0x01) and streaming (0x02) and passes, while 0x02 alone fails. The labels become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Limits, BscValueCheckTest,
    testing::Values(
        ValueCase{"FrameSizeZero",
                  bscparam::kMaxDataFrameSize,
                  0,
                  {"Error: max_data_frame_size must be in the range 1-4000.", kClosing}},
        ValueCase{"FrameSize4001",
                  bscparam::kMaxDataFrameSize,
                  4001,
                  {"Error: max_data_frame_size must be in the range 1-4000.", kClosing}},
        ValueCase{"FrameSize4000", bscparam::kMaxDataFrameSize, 4000, {}},
        ValueCase{"FrameSize1", bscparam::kMaxDataFrameSize, 1, {}},
        ValueCase{"ConsecEtxZero",
                  bscparam::kMpMaxConsecEtx,
                  0,
                  {"Error: mp_max_consec_ETX must be in the range 1-255.", kClosing}},
        ValueCase{"PadEofZero",
                  bscparam::kNumConsecPadEof,
                  0,
                  {"Error: num_consec_PAD_eof must be in the range 1-255.", kClosing}},
        ValueCase{"GeneralPollZero", bscparam::kMpGeneralPollAddress, 0, {}},
        ValueCase{"LeadSynZero", bscparam::kNumAddLeadSyn, 0, {}},
        ValueCase{"Timer13108",
                  bscparam::kRestartTimer,
                  13108,
                  {"Error: restart_timer must be in the range 0-13107.", kClosing}},
        ValueCase{"Timer13107", bscparam::kRestartTimer, 13107, {}},
        ValueCase{"PollTimeout13108",
                  bscparam::kSecPollTimeout,
                  13108,
                  {"Error: sec_poll_timeout must be in the range 0-13107.", kClosing}},
        ValueCase{"WaitCts65535",
                  bscparam::kWaitCtsTimer,
                  65535,
                  {"Error: wait_CTS_timer must be in the range 0-13107.", kClosing}},
        ValueCase{"RetriesFullRange", bscparam::kFastPollRetries, 65535, {}},
        // Fields outside the value list pass whatever they hold.
        ValueCase{"LineSpeedPastTable", bscparam::kLineSpeedNumber, 200, {}},
        ValueCase{"InterfaceSeven", bscparam::kReservedV35, 7, {}},
        ValueCase{"ReservedPp", bscparam::kReservedPp, 0xFFFF, {}},
        ValueCase{"PassiveAndStreaming", bscparam::kMiscBits, 0x03, {}},
        ValueCase{"StreamingOnly",
                  bscparam::kMiscBits,
                  0x02,
                  {"Passive receive mode must be enabled for streaming.", kClosing}}),
    [](const testing::TestParamInfo<ValueCase> &info) { return info.param.label; });

// Checking goes on after the first failure. The two range errors come first, in the order of the
// value list, then the rule that ties streaming to passive receive, and the closing line appears
// once although three rules failed.
TEST(BscConfigCheckTest, EveryErrorIsReportedWithOneClosingLine) {
    BscConfig record = BscConfig::defaults();
    record.set(bscparam::kMaxDataFrameSize, 0);
    record.set(bscparam::kTtdTimer, 20000);
    record.set(bscparam::kMiscBits, 0x02);
    const BscCheckResult result = CheckConfiguration(record);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.messages,
              (Messages{"Error: max_data_frame_size must be in the range 1-4000.",
                        "Error: TTD_timer must be in the range 0-13107.",
                        "Passive receive mode must be enabled for streaming.", kClosing}));
}

// The frame size is set last but reported first, because messages follow the value list and not
// the order of the set calls: max_data_frame_size is row 0 there and mp_max_consec_ETX is row 14.
TEST(BscConfigCheckTest, TwoRangeErrorsGiveTwoMessagesAndOneClosingLine) {
    BscConfig record = BscConfig::defaults();
    record.set(bscparam::kPriPollSkipsInactive, 0);  // passes: its minimum is 0
    record.set(bscparam::kMpMaxConsecEtx, 0);
    record.set(bscparam::kMaxDataFrameSize, 4001);
    const BscCheckResult result = CheckConfiguration(record);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.messages,
              (Messages{"Error: max_data_frame_size must be in the range 1-4000.",
                        "Error: mp_max_consec_ETX must be in the range 1-255.", kClosing}));
}

// Unlike ValueCase, this keeps the verdict apart from the messages, because with warnZero on a
// value can pass and still leave a warning.
struct RangeCase {
    const char *label;
    uint8_t row;  // position in the value list
    uint32_t value;
    bool warnZero;
    bool passes;
    Messages expected;
};

void PrintTo(const RangeCase &c, std::ostream *out) {
    *out << c.label;
}

class BscRangeRoutineTest : public testing::TestWithParam<RangeCase> {};

// The message list already holds a line before the call, and that line must still come first
// afterwards. This proves that CheckValueRange appends to the caller's list and neither clears nor
// replaces it.
TEST_P(BscRangeRoutineTest, OneRow) {
    const RangeCase &c = GetParam();
    // The row number is not checked against the table here, so new cases must stay within its 20
    // entries, 0 to 19.
    const BscValueParameter &row = kBscValueParameters[c.row];
    BscConfig record = BscConfig::defaults();
    record.set(row.parameterIndex, c.value);
    Messages messages{"earlier line"};
    EXPECT_EQ(CheckValueRange(record, row, c.warnZero, messages), c.passes);
    Messages expected{"earlier line"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(messages, expected);
}

// Row 2 is num_add_lead_SYN, whose minimum is 0: zero passes and gives the warning only with the
// mode on. Row 0 has a minimum of 1, so zero is an error there, and the error stands alone without
// the warning even with the mode on.
INSTANTIATE_TEST_SUITE_P(
    ZeroWarningMode, BscRangeRoutineTest,
    testing::Values(RangeCase{"ZeroInRangeWarns",
                              2,
                              0,
                              true,
                              true,
                              {"Warning: num_add_lead_SYN should not be zero unless not used."}},
                    RangeCase{"ZeroInRangeSilentWithModeOff", 2, 0, false, true, {}},
                    RangeCase{"NonzeroNoWarning", 2, 3, true, true, {}},
                    RangeCase{"ZeroBelowMinimumIsAnError",
                              0,
                              0,
                              true,
                              false,
                              {"Error: max_data_frame_size must be in the range 1-4000."}},
                    RangeCase{"AboveMaximumIsAnError",
                              6,
                              13108,
                              true,
                              false,
                              {"Error: restart_timer must be in the range 0-13107."}}),
    [](const testing::TestParamInfo<RangeCase> &info) { return info.param.label; });

// The order of the list matters twice: it sets the order of the range errors, and the RangeCase
// rows pick their fields by position. Moving or inserting an entry means adapting the row numbers
// above as well as these names.
TEST(BscConfigCheckTest, ValueListRowsNameTheirFieldsInListOrder) {
    const char *names[] = {"max_data_frame_size",
                           "num_consec_PAD_eof",
                           "num_add_lead_SYN",
                           "max_retransmissions",
                           "fast_poll_retries",
                           "TTD_retries",
                           "restart_timer",
                           "pp_slow_restart_timer",
                           "TTD_timer",
                           "pp_delay_between_EOT_ENQ",
                           "response_timer",
                           "rx_data_timer",
                           "NAK_retrans_delay_timer",
                           "wait_CTS_timer",
                           "mp_max_consec_ETX",
                           "mp_general_poll_address",
                           "sec_poll_timeout",
                           "pri_poll_skips_inactive",
                           "sec_additional_stn_send_gpoll",
                           "pri_select_retries"};
    // Ends the test on a size mismatch, since the loop below runs by the table's size and could
    // otherwise read past the end of names.
    ASSERT_EQ(std::size(names), kBscValueParameters.size());
    for (std::size_t i = 0; i < kBscValueParameters.size(); ++i) {
        EXPECT_EQ(kBscParameters[kBscValueParameters[i].parameterIndex].name, names[i]);
    }
}

}  // namespace
}  // namespace kova::protocol
