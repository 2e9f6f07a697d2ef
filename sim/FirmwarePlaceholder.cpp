/*
 * Answers mailbox commands within the doorbell call itself, so it never asks for a wake-up. The
 * machine calls start once, which clears the flag, and then hostWrote after host writes; each call
 * serves at most one pending command.
 */
#include "sim/FirmwarePlaceholder.h"

#include "common/protocol/CodeVersion.h"
#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"

namespace kova::sim {

using namespace protocol;

FirmwarePlaceholder::FirmwarePlaceholder(const ProgramContext &context) : context_(context) {}

void FirmwarePlaceholder::start(uint64_t) {
    // A firmware that starts clears its mailbox: no command is pending.
    context_.memory.write(kMailboxFlagOffset, 0);
}

void FirmwarePlaceholder::hostWrote(uint64_t) {
    serveMailbox();
}

void FirmwarePlaceholder::serveMailbox() {
    const CardMemory &memory = context_.memory;
    // The doorbell rings for each host write to card memory, so many calls find no command;
    // clearing the flag below also keeps one command from being answered twice.
    if (memory.read(kMailboxFlagOffset) == 0) {
        return;
    }
    uint8_t command = memory.read(kMailboxBlockOffset + blockpos::kCommand);
    std::vector<uint8_t> data;
    uint8_t returnCode = kUnknownCommand;
    if (command == command::kReadCodeVersion) {
        data = encodeCodeVersion(context_.image.versionString);
        returnCode = 0;
    }
    memory.write(kMailboxDataOffset, data);
    // The length goes out low byte first: 300 (0x012C) is stored as 0x2C, then 0x01. An unknown
    // command leaves it at 0.
    uint16_t length = static_cast<uint16_t>(data.size());
    memory.write(kMailboxBlockOffset + blockpos::kLength, static_cast<uint8_t>(length));
    memory.write(kMailboxBlockOffset + blockpos::kLength + 1, static_cast<uint8_t>(length >> 8));
    memory.write(kMailboxBlockOffset + blockpos::kReturnCode, returnCode);
    // The flag goes last: the host reads the reply once it sees 0.
    memory.write(kMailboxFlagOffset, 0);
}

std::string FirmwarePlaceholder::describe() const {
    return "firmware " + context_.image.versionString;
}

std::unique_ptr<CardProgram> makeFirmwarePlaceholder(const ProgramContext &context) {
    return std::make_unique<FirmwarePlaceholder>(context);
}

}  // namespace kova::sim
