/*
 * Decides what a released card processor runs and passes host writes and time on to it. start()
 * examines the card's memory once, creates the matching program and sets the offset that rings its
 * doorbell; halt() undoes both. A processor can run without a program, and then hostWrote() and
 * tick() do nothing.
 */
#include "sim/Processor.h"

#include "common/protocol/CommandBlock.h"
#include "sim/FirmwarePlaceholder.h"
#include "sim/TestProgram.h"

namespace kova::sim {

namespace {
constexpr uint8_t kResetJump[3] = {0xC3, 0x00, 0x01};  // JP 0x0100
}

Processor::Processor(CardMemory memory, CardIdentity identity, const FirmwareFactory *firmware)
    : memory_(memory), identity_(std::move(identity)), firmware_(firmware) {}

void Processor::start(uint64_t nowUs) {
    if (running_) {
        return;
    }
    // Set before the memory is examined, so a card with garbage also counts as running. Loading a
    // good image afterwards changes nothing until halt() and another start().
    running_ = true;
    for (uint32_t i = 0; i < 3; ++i) {
        if (memory_.read(i) != kResetJump[i]) {
            return;  // no jump to the image: the processor runs whatever is there, to no effect
        }
    }
    std::optional<firmware::ImageInfo> image =
        firmware::inspectImage(memory_.bytes().subspan(firmware::kLoadOffset));
    if (!image) {
        return;
    }
    ProgramContext context{memory_, identity_, *image};
    if (image->kind == firmware::ImageKind::TestCode) {
        program_ = std::make_unique<TestProgram>(context);
        doorbellOffset_ = TestProgram::kHandshakeOffset;
        program_->start(nowUs);
        return;
    }
    // The firmware acts on the host's writes only once the mailbox flag is set.
    doorbellOffset_ = protocol::kMailboxFlagOffset;
    if (firmware_ != nullptr && *firmware_) {
        program_ = (*firmware_)(context);
    } else {
        program_ = makeFirmwarePlaceholder(context);
    }
    // A factory may return null; state() then reports garbage.
    if (program_) {
        program_->start(nowUs);
    }
}

void Processor::halt() {
    running_ = false;
    doorbellOffset_.reset();
    if (program_) {
        program_->stop();
        program_.reset();
    }
}

void Processor::hostWrote(uint64_t nowUs) {
    if (program_) {
        program_->hostWrote(nowUs);
    }
}

void Processor::tick(uint64_t nowUs) {
    if (!program_) {
        return;
    }
    std::optional<uint64_t> wake = program_->nextWakeup();
    // Calls that come early are harmless: with a wake-up at 500, a tick at 499 does nothing and
    // one at 500 runs the program.
    if (wake && *wake <= nowUs) {
        program_->tick(nowUs);
    }
}

std::optional<uint64_t> Processor::nextWakeup() const {
    return program_ ? program_->nextWakeup() : std::nullopt;
}

std::string Processor::state() const {
    if (!running_) {
        return "halted";
    }
    return program_ ? "running " + program_->describe() : "running garbage";
}

}  // namespace kova::sim
