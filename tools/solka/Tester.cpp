/*
 * Carries out the tester's buttons as exchanges of one command block with the card. Each command
 * first turns its box texts into values, then fills the shared block_, and finally calls send(),
 * which leaves the reply in block_ and its description in resultLine_. When a box is refused, the
 * method returns before block_ is touched, and the result line holds the reason instead.
 */
#include "tools/solka/Tester.h"

#include <algorithm>
#include <cstdio>

#include "common/protocol/Commands.h"
#include "common/protocol/ModemSignals.h"
#include "common/protocol/ReturnCodes.h"
#include "tools/solka/HexInput.h"
#include "tools/solka/TesterResult.h"

namespace kova::solka {

namespace command = protocol::command;

namespace {

// The data of ADD_STATION: two zero bytes and the enabled flag.
constexpr uint8_t kAddStationData[] = {0x00, 0x00, 0x80};

}  // namespace

Tester::Tester(cardselect::ToolCards &cards, ui::UiPort &ui)
    : CardTool(cardselect::solkaIdentity(), cards, ui) {}

uint8_t Tester::send(uint8_t code, uint16_t length) {
    const uint8_t rc = exchange(code, length);
    // This has to follow the exchange, because the line is built from the reply now in block_.
    resultLine_ = testerResultLine(code, block_);
    return rc;
}

std::optional<uint8_t> Tester::byteBox(std::string_view text, std::string_view what) {
    const auto byte = hexByteBox(text);
    if (!byte) {
        resultLine_ = std::string(what) + " must be a hexadecimal byte - nothing was sent";
    }
    return byte;
}

void Tester::open() {
    send(command::kOpenLink, 0);
}

void Tester::close() {
    send(command::kCloseLink, 0);
}

void Tester::readModemStatus() {
    send(command::kReadModemStatus, 0);
}

void Tester::setModemStatus(bool dtr, bool rts) {
    block_.data()[0] = protocol::encodeModemControl(protocol::ModemControl{dtr, rts});
    send(command::kSetModemStatus, 1);
}

void Tester::read(std::string_view stationBox) {
    const auto station = byteBox(stationBox, "Station Number");
    if (!station) {
        return;
    }
    block_.setStation(*station);
    send(command::kBscRead, 0);
}

void Tester::write(const WriteOptions &options, std::string_view hexText) {
    const auto station = byteBox(options.station, "Station Number");
    if (!station) {
        return;
    }
    // Both inputs are checked before the block is filled, so a refused text leaves the station and
    // data as they were.
    const auto bytes = hexTextBytes(hexText);
    if (!bytes) {
        resultLine_ = "Text data: " + bytes.error().message + " - nothing was sent";
        return;
    }
    std::copy(bytes->begin(), bytes->end(), block_.data().begin());
    block_.setStation(*station);
    block_.setBscFlags(protocol::bscFlagsFor(options.transparent, options.end));
    send(command::kBscWrite, static_cast<uint16_t>(bytes->size()));
}

void Tester::writeConstant(const WriteOptions &options, std::string_view fillByteBox,
                           std::string_view lengthBox) {
    // unsignedBox() gives 0 for an empty or malformed box, so such text ends in the same range
    // message as a length that is too large.
    const uint32_t length = unsignedBox(lengthBox);
    if (length < 1 || length > protocol::kMaxBlockData) {
        resultLine_ = kLengthOutOfRange;
        return;
    }
    const auto station = byteBox(options.station, "Station Number");
    // The second box is read only if the first was good; otherwise its own message could overwrite
    // the one about the station.
    const auto fill = station ? byteBox(fillByteBox, "Hex value to repeat") : std::nullopt;
    if (!fill) {
        return;
    }
    std::fill_n(block_.data().begin(), length, *fill);
    block_.setStation(*station);
    block_.setBscFlags(protocol::bscFlagsFor(options.transparent, options.end));
    send(command::kBscWrite, static_cast<uint16_t>(length));
}

void Tester::listActive() {
    send(command::kListStations, 0);
}

std::optional<std::string> Tester::addStation(std::string_view poll, std::string_view select,
                                              std::string_view device) {
    const auto pollAddress = byteBox(poll, "Poll");
    const auto selectAddress = pollAddress ? byteBox(select, "Sel") : std::nullopt;
    const auto deviceAddress = selectAddress ? byteBox(device, "Dev") : std::nullopt;
    // Each address is read only after the one before it succeeded, so a value here means that all
    // three are present.
    if (!deviceAddress) {
        return std::nullopt;
    }
    block_.setPollAddress(*pollAddress);
    block_.setSelectAddress(*selectAddress);
    block_.setDeviceAddress(*deviceAddress);
    std::copy(std::begin(kAddStationData), std::end(kAddStationData), block_.data().begin());
    if (send(command::kAddStation, sizeof kAddStationData) != protocol::returncode::kOk) {
        return std::nullopt;
    }
    char text[4];
    // The station comes from the reply, not from a box. It is written as two digits, so 5 becomes
    // "05", which hexByteBox() can read back.
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(block_.station()));
    return std::string(text);
}

void Tester::about() {
    showAbout(kAboutCaption, kAboutText);
}

}  // namespace kova::solka
