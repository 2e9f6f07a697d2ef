/*
 * Turns each button or poll into one command exchange with the card and then into the text the
 * window shows. The commands run through send, which exchanges the block and passes its return
 * code to showResult. openLink and closeLink switch polling on and off, and pollStep, called
 * repeatedly from outside, sends a read when polling is on and the spacing has passed.
 */
#include "tools/druve/Receiver.h"

#include <cstdio>

#include "common/protocol/Commands.h"
#include "common/protocol/ReturnCodes.h"
#include "platform/Clock.h"
#include "tools/druve/FrameDump.h"

namespace kova::druve {

namespace command = protocol::command;

Receiver::Receiver(cardselect::ToolCards &cards, ui::UiPort &ui)
    : CardTool(cardselect::druveIdentity(), cards, ui) {}

void Receiver::openLink() {
    send(command::kOpenLink);
    polling_ = true;
    // Taken after the exchange, so the first read waits more than 200 ms from the answer to the
    // open.
    lastRead_ = platform::clock().tickCount();
    frames_ = 0;
}

void Receiver::closeLink() {
    send(command::kCloseLink);
    polling_ = false;
}

void Receiver::commErrors() {
    send(command::kReadCommsErrStats);
}

void Receiver::about() {
    showAbout(kAboutCaption, kAboutText);
}

bool Receiver::pollStep() {
    // With the last read at tick 1000, tick 1200 gives 200 and no read; tick 1201 gives 201 and a
    // read.
    if (!polling_ || platform::clock().tickCount() - lastRead_ <= kPollIntervalMs) {
        return false;
    }
    send(command::kBscRead);
    lastRead_ = platform::clock().tickCount();
    indicator_ = !indicator_;
    return true;
}

void Receiver::send(uint8_t code) {
    exchange(code, 0);
    showResult(code);
}

void Receiver::showResult(uint8_t code) {
    const uint8_t rc = block_.returnCode();
    // A read that found nothing (or failed other than by time-out) changes nothing on screen.
    const std::optional<std::string> failure = protocol::receiverFailureText(code, rc);
    if (!failure) {
        return;
    }
    std::string line = protocol::returnCodePrefix(rc) + *failure;
    if (rc == protocol::returncode::kOk) {
        char text[32];
        if (code == command::kBscRead) {
            // Counted only for a successful read that has something to show, so empty polls leave
            // the number alone.
            ++frames_;
            std::snprintf(text, sizeof text, "Frames received: %lu",
                          static_cast<unsigned long>(frames_));
            line += text;
            dump_ = frameDump(block_.length(), block_.payload());
        } else if (code == command::kReadCommsErrStats) {
            for (uint8_t counter : block_.payload()) {
                std::snprintf(text, sizeof text, "%3u ", static_cast<unsigned>(counter));
                line += text;
            }
        } else {
            line += protocol::kActionSuccessText;
        }
    }
    resultLine_ = line;
}

}  // namespace kova::druve
