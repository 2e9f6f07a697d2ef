/*
 * Builds the one-line description of a command's reply. testerResultLine() starts with the return
 * code prefix and, on failure, adds only the failure text. On success the command code picks the
 * formatter, since the reply itself is not asked which command it answers. The data of a reply is
 * therefore interpreted only after the return code has proved to be zero.
 */
#include "tools/solka/TesterResult.h"

#include <cstdio>

#include "common/protocol/Commands.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/ReturnCodes.h"
#include "common/protocol/StationEntry.h"

namespace kova::solka {

namespace command = protocol::command;

namespace {

// At most this many bytes of a read text, and of the active stations, are listed.
constexpr std::size_t kListedBytes = 19;
constexpr std::size_t kListedStations = 19;

// Two digits, a blank and the terminator fill the four characters exactly, so a longer format
// needs a larger array.
std::string hexByte(uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned>(byte));
    return text;
}

std::string readText(const protocol::CommandBlock &reply) {
    const uint8_t flags = reply.bscFlags();
    std::string line = std::to_string(reply.length()) + " bytes (" +
                       (protocol::transparentFromFlags(flags) ? "Transp " : "") +
                       std::string(protocol::textEndName(protocol::textEndFromFlags(flags))) +
                       "): ";
    const auto bytes = reply.payload();
    for (std::size_t i = 0; i < bytes.size() && i < kListedBytes; ++i) {
        line += hexByte(bytes[i]);
    }
    // The leading count gives the full length even when the list is cut: a 20-byte text shows "20
    // bytes", its first 19 bytes and then the dots.
    if (reply.length() > kListedBytes) {
        line += "...";
    }
    return line;
}

std::string modemText(const protocol::CommandBlock &reply) {
    const protocol::ModemStatus status = protocol::decodeModemStatus(reply.data()[0]);
    return std::string("CTS is ") + (status.cts ? "HIGH" : "LOW") + " and DCD is " +
           (status.dcd ? "HIGH" : "LOW");
}

std::string stationsText(const protocol::CommandBlock &reply) {
    // "None" stands for a reply without data.
    if (reply.length() == 0) {
        return "None";
    }
    std::string line;
    const auto entries = protocol::decodeStationList(reply.data(), reply.length());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == kListedStations) {
            line += "...";
            break;
        }
        if (entries[i].active()) {
            line += hexByte(entries[i].station);
        }
    }
    return line;
}

}  // namespace

std::string testerResultLine(uint8_t code, const protocol::CommandBlock &reply) {
    const uint8_t rc = reply.returnCode();
    std::string line = protocol::returnCodePrefix(rc);
    if (rc != protocol::returncode::kOk) {
        return line + protocol::testerFailureText(code, rc, reply.station());
    }
    switch (code) {
        case command::kBscRead:
            return line + readText(reply);
        case command::kReadModemStatus:
            return line + modemText(reply);
        case command::kAddStation: {
            char text[64];
            // The finished text is 42 characters long and fits the array with its terminator.
            std::snprintf(text, sizeof text, "Successfully added station number %02X (hex)",
                          static_cast<unsigned>(reply.station()));
            return line + text;
        }
        case command::kListStations:
            return line + stationsText(reply);
        // Commands whose success carries nothing to show, such as opening or closing the link and
        // writing, end here.
        default:
            return line + std::string(protocol::kActionSuccessText);
    }
}

}  // namespace kova::solka
