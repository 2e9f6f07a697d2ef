/*
 * Pins the texts shown for a return code by the tester and by the receiver. Both choose by command
 * and code together, because one code can differ in meaning: 0x02 is full transmit buffers for a
 * write but an existing station for an add. The tester's text may be empty, whereas the receiver's
 * result is optional and can be absent altogether. returnCodePrefix supplies the part that stands
 * in front.
 */
#include "common/protocol/ReturnCodes.h"

#include <gtest/gtest.h>

#include "common/protocol/Commands.h"

namespace kova::protocol {
namespace {

struct TesterCase {
    uint8_t command;
    uint8_t returnCode;
    uint8_t station;
    std::string_view text;
};

// The station number appears only in texts that quote it, as two upper-case hex digits: 0x0A is
// shown as (0A). kAddStation with code 0x07 ignores the station and reports the limit of 32.
// kOpenLink gives the same text for 0x01 and 0x63, but 0x0A is still reported as a timeout.
TEST(ReturnCodesTest, TesterTextsFollowTheCommandAndCode) {
    using namespace command;
    const TesterCase cases[] = {
        {kBscRead, 0x01, 0, "No text message available at this station"},
        {kBscWrite, 0x02, 0, "Transmit buffers are full"},
        {kAddStation, 0x02, 0, "The station had already been added"},
        {kBscWrite, 0x03, 0, "Length of text message too long after formatting"},
        {kBscRead, 0x04, 0, "The device is closed"},
        {kBscWrite, 0x04, 0, "The device is closed"},
        {kBscRead, 0x05, 0, "Station in circuit assurance mode"},
        {kBscWrite, 0x05, 0, "Station in circuit assurance mode"},
        {kBscWrite, 0x06, 0x1F, "Station is currently inactive (1F)"},
        {kBscRead, 0x07, 0x0A, "Invalid station number (0A)"},
        {kBscWrite, 0x07, 0xFF, "Invalid station number (FF)"},
        {kAddStation, 0x07, 0x05, "The maximum of 32 stations has been reached"},
        {kOpenLink, 0x01, 0, "The device is already open"},
        {kOpenLink, 0x63, 0, "The device is already open"},
        {kCloseLink, 0x04, 0, "The device is already closed"},
        {kLinkStatus, 0x0A, 0, "Hardware timeout error"},
        {kOpenLink, 0x0A, 0, "Hardware timeout error"},
        {kBscRead, 0x0A, 3, "Hardware timeout error"},
        // Codes the table does not name for the command: the prefix alone.
        {kBscRead, 0x02, 0, ""},
        {kBscRead, 0x03, 0, ""},
        {kBscRead, 0x06, 0x01, ""},
        {kBscWrite, 0x01, 0, ""},
        {kBscWrite, 0x08, 0, ""},
        {kAddStation, 0x04, 0, ""},
        {kReadModemStatus, 0x02, 0, ""},
        {kListStations, 0x07, 0, ""},
        // Success is composed by the tester from the reply.
        {kBscWrite, 0x00, 0, ""},
    };
    for (const auto &c : cases) {
        // The casts to int matter: a uint8_t would be streamed as a character and not as a number.
        SCOPED_TRACE(testing::Message()
                     << "command " << int(c.command) << " code " << int(c.returnCode));
        EXPECT_EQ(testerFailureText(c.command, c.returnCode, c.station), c.text);
    }
}

struct ReceiverCase {
    uint8_t command;
    uint8_t returnCode;
    std::optional<std::string_view> text;
};

// A failed read with 0x01 or 0x04 yields no text at all, while a timeout on a read is still
// reported. Codes without a wording of their own fall back to the general error text. Success on
// kOpenLink gives a text that is present but empty, which is not the same as nullopt.
TEST(ReturnCodesTest, ReceiverTextsAndTheSilentFailedRead) {
    using namespace command;
    const ReceiverCase cases[] = {
        {kBscRead, 0x01, std::nullopt},
        {kBscRead, 0x04, std::nullopt},
        {kBscRead, 0x0A, "Hardware timeout error"},
        {kOpenLink, 0x01, "Link already open - polling started"},
        {kOpenLink, 0x0A, "Hardware timeout error"},
        {kCloseLink, 0x02, "Link already closed - polling stopped"},
        {kReadCommsErrStats, 0x01, "Error performing operation"},
        {kBscWrite, 0x02, "Error performing operation"},
        {kOpenLink, 0x00, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command " << int(c.command) << " code " << int(c.returnCode));
        const auto text = receiverFailureText(c.command, c.returnCode);
        // Once this holds, both optionals are filled or both are empty, so c.text may be
        // dereferenced whenever text has a value.
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (text) {
            EXPECT_EQ(*text, *c.text);
        }
    }
}

// Small codes keep their leading zero, and the prefix ends in a dash and a space so that the text
// can follow directly.
TEST(ReturnCodesTest, PrefixShowsTwoUpperCaseHexDigits) {
    EXPECT_EQ(returnCodePrefix(0x00), "Return code: 0x00 - ");
    EXPECT_EQ(returnCodePrefix(0x0A), "Return code: 0x0A - ");
    EXPECT_EQ(returnCodePrefix(0xFE), "Return code: 0xFE - ");
    EXPECT_EQ(kActionSuccessText, "The action was performed successfully");
}

}  // namespace
}  // namespace kova::protocol
