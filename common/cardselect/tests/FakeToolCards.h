#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/cardselect/ToolCards.h"
#include "common/protocol/Commands.h"

// The library as the tools' tests need it: set-up as setupResult says, registration always
// granted, each block sent kept, and replies taken from a queue; with the queue empty a read
// finds nothing (0x01) and any other command succeeds with no data.
namespace kova::cardselect::testing {

struct Reply {
    uint8_t returnCode = 0;
    std::vector<uint8_t> data;
};

class FakeToolCards : public ToolCards {
  public:
    int registerCard(uint8_t card) override {
        calls.push_back("register " + std::to_string(card));
        return card < 16 ? 2 : 0;
    }
    int deregisterCard(uint8_t card) override {
        calls.push_back("deregister " + std::to_string(card));
        return 2;
    }
    uint32_t getCards() override { return 0xFFFF0000; }
    int setup() override {
        calls.push_back("setup");
        return setupResult;
    }
    int cleanup() override {
        calls.push_back("cleanup");
        return 1;
    }
    uint8_t control(protocol::CommandBlock &block, uint8_t card) override {
        sent.push_back(block);
        sentTo.push_back(card);
        Reply reply;
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        } else if (block.command() == protocol::command::kBscRead) {
            reply.returnCode = 0x01;
        }
        block.raw()[protocol::blockpos::kReturnCode] = reply.returnCode;
        block.setLength(static_cast<uint16_t>(reply.data.size()));
        std::copy(reply.data.begin(), reply.data.end(), block.data().begin());
        if (onReply) {
            onReply(block);
        }
        return reply.returnCode;
    }

    int setupResult = 1;  // 0: the driver cannot be opened
    std::deque<Reply> replies;
    // Runs on every reply after the queue's (sets header fields such as station or flags).
    std::function<void(protocol::CommandBlock &)> onReply;
    std::vector<protocol::CommandBlock> sent;
    std::vector<uint8_t> sentTo;
    std::vector<std::string> calls;
};

}  // namespace kova::cardselect::testing
