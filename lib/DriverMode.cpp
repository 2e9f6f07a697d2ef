#include "lib/DriverMode.h"

#include <algorithm>

#include "common/protocol/DriverRequests.h"
#include "common/protocol/LittleEndian.h"

namespace kova::vexa {

using platform::DeviceHandle;
using platform::DeviceReply;
using platform::DeviceRequest;
namespace winerror = platform::winerror;
using namespace protocol;

DriverMode::DriverMode(DriverOpener opener, uint32_t replyTimeoutMs)
    : opener_(std::move(opener)), replyTimeoutMs_(replyTimeoutMs) {}

int DriverMode::setup() {
    std::lock_guard lock(guard_);
    if (handle_.valid()) {
        if (!handle_.peerClosed()) {
            return 2;
        }
        // kovad went away (it closed the connection, or a request failed): the handle can
        // serve nothing more, so it is dropped and the driver opened again, which is what a
        // program that calls VEXASetup after a failure wants. The registrations of the old
        // connection were given back by kovad when it closed.
        handle_.close();
        ++generation_;
    }
    auto opened = opener_();
    if (!opened) {
        return 0;
    }
    handle_ = std::move(opened).value();
    ++generation_;
    return 1;
}

void DriverMode::cleanup() {
    std::lock_guard lock(guard_);
    if (handle_.valid()) {
        handle_.close();
        ++generation_;
    }
}

bool DriverMode::handleValid() {
    std::lock_guard lock(guard_);
    return handle_.valid();
}

Result<DeviceReply> DriverMode::call(DeviceRequest request, size_t needOutput) {
    DeviceHandle handle;
    uint64_t generation = 0;
    {
        std::lock_guard lock(guard_);
        handle = handle_;
        generation = generation_;
    }
    if (!handle.valid()) {
        return Error{winerror::kInvalidHandle, "the driver is not open"};
    }
    auto reply = handle.control(request, replyTimeoutMs_);
    if (!reply) {
        // The connection is gone for good; forget it so that later calls fail at once and a
        // new VEXASetup can open the driver again.
        std::lock_guard lock(guard_);
        if (generation_ == generation) {
            handle_.close();
            ++generation_;
        }
        return reply.error();
    }
    if (reply->status != winerror::kSuccess) {
        return Error{reply->status, "the driver refused the request"};
    }
    if (reply->output.size() < needOutput) {
        return Error{winerror::kInvalidData, "the driver's answer is shorter than the request"};
    }
    return reply;
}

uint8_t DriverMode::cardRequest(uint32_t code, uint8_t card) {
    CardRequest request{card, 0};
    auto bytes = request.encode();
    auto reply =
        call({code, {bytes.begin(), bytes.end()}, CardRequest::kSize, {}}, CardRequest::kSize);
    if (!reply) {
        return 0;  // the refusal result of every registration request
    }
    return CardRequest::decode(reply->output)->result;
}

uint8_t DriverMode::registerCard(uint8_t card) {
    return cardRequest(IOCTL_KOVA_REGISTER_CARD, card);
}
uint8_t DriverMode::deregisterCard(uint8_t card) {
    return cardRequest(IOCTL_KOVA_DEREGISTER_CARD, card);
}
uint8_t DriverMode::prepareForLoading(uint8_t card) {
    return cardRequest(IOCTL_KOVA_PREPARE_FOR_LOADING, card);
}
uint8_t DriverMode::loadComplete(uint8_t card) {
    return cardRequest(IOCTL_KOVA_LOAD_COMPLETE, card);
}

Result<uint8_t> DriverMode::byteRequest(uint32_t code, uint8_t card, uint32_t offset,
                                        uint8_t value) {
    ByteRequest request{card, offset, value};
    auto bytes = request.encode();
    auto reply =
        call({code, {bytes.begin(), bytes.end()}, ByteRequest::kSize, {}}, ByteRequest::kSize);
    if (!reply) {
        return reply.error();
    }
    return ByteRequest::decode(reply->output)->value;
}

Result<uint8_t> DriverMode::readByte(uint8_t card, uint32_t offset) {
    return byteRequest(IOCTL_KOVA_READ_BYTE, card, offset, 0);
}

Status DriverMode::writeByte(uint8_t card, uint32_t offset, uint8_t value) {
    auto done = byteRequest(IOCTL_KOVA_WRITE_BYTE, card, offset, value);
    return done ? Status() : Status(done.error());
}

Result<uint8_t> DriverMode::readPort(uint8_t card, uint16_t portOffset) {
    return byteRequest(IOCTL_KOVA_READ_PORT, card, portOffset, 0);
}

Status DriverMode::writePort(uint8_t card, uint16_t portOffset, uint8_t value) {
    auto done = byteRequest(IOCTL_KOVA_WRITE_PORT, card, portOffset, value);
    return done ? Status() : Status(done.error());
}

Status DriverMode::zeroWindow(uint8_t card) {
    CardRequest request{card, 0};
    auto bytes = request.encode();
    auto reply =
        call({IOCTL_KOVA_ZERO_WINDOW, {bytes.begin(), bytes.end()}, CardRequest::kSize, {}},
             CardRequest::kSize);
    return reply ? Status() : Status(reply.error());
}

Result<uint32_t> DriverMode::getCards() {
    // The word sent is 255; the driver answers with the cards word in its place.
    std::vector<uint8_t> input(kCardsReplySize, 0);
    putU32(input, 0, 255);
    auto reply = call({IOCTL_KOVA_GET_CARDS, input, kCardsReplySize, {}}, kCardsReplySize);
    if (!reply) {
        return reply.error();
    }
    return getU32(reply->output, 0);
}

Status DriverMode::startT440(uint8_t card) {
    auto done = byteRequest(IOCTL_KOVA_START_T440, card, 0, 0);
    return done ? Status() : Status(done.error());
}

Status DriverMode::stopT440(uint8_t card) {
    auto done = byteRequest(IOCTL_KOVA_STOP_T440, card, 0, 0);
    return done ? Status() : Status(done.error());
}

Status DriverMode::writeBlock(uint8_t card, uint32_t offset, std::span<const uint8_t> bytes) {
    if (bytes.size() > 0xFFFF) {
        return Error{winerror::kInvalidParameter, "block longer than a request can count"};
    }
    // The buffer field cannot name an address here: it is sent as 0 and the data travels
    // with the request.
    BlockRequest request{0, static_cast<uint16_t>(bytes.size()), offset, card};
    auto encoded = request.encode();
    auto reply = call({IOCTL_KOVA_WRITE_BLOCK,
                       {encoded.begin(), encoded.end()},
                       BlockRequest::kSize,
                       {bytes.begin(), bytes.end()}},
                      BlockRequest::kSize);
    return reply ? Status() : Status(reply.error());
}

Status DriverMode::readBlock(uint8_t card, uint32_t offset, std::span<uint8_t> out) {
    if (out.size() > 0xFFFF) {
        return Error{winerror::kInvalidParameter, "block longer than a request can count"};
    }
    BlockRequest request{0, static_cast<uint16_t>(out.size()), offset, card};
    auto encoded = request.encode();
    auto reply =
        call({IOCTL_KOVA_READ_BLOCK, {encoded.begin(), encoded.end()}, BlockRequest::kSize, {}},
             BlockRequest::kSize);
    if (!reply) {
        return reply.error();
    }
    // Exactly the bytes asked for, never more into the caller's buffer.
    if (reply->bulk.size() != out.size()) {
        return Error{winerror::kInvalidData, "the driver returned another number of bytes"};
    }
    std::copy(reply->bulk.begin(), reply->bulk.end(), out.begin());
    return {};
}

}  // namespace kova::vexa
