#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/CommandBlock.h"
#include "tools/pello/ViewKind.h"

// A view's behaviour apart from its window: the command it sends at each poll tick, and the
// texts of its value controls (control 200 + i shows values()[i]). The window redraws only
// when revision() has changed since it last drew.
namespace kova::pello {

// The monitor's one command block and the one routine that sends it for every view.
class CommandPort {
  public:
    virtual ~CommandPort() = default;
    virtual protocol::CommandBlock &block() = 0;
    // Sends the block to the current card; the block then holds the reply.
    virtual void sendCommand() = 0;
};

inline constexpr uint16_t kCloseButtonId = 399;
inline constexpr uint16_t kFlushButtonId = 550;

class View {
  public:
    explicit View(const ViewKind &kind) : kind_(kind) {}
    virtual ~View() = default;
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    const ViewKind &kind() const { return kind_; }
    uint16_t menuId() const { return kind_.menuId; }

    // The initialisation when the view is created: the last-shown sentinel and the like.
    virtual void init() {}
    // The poll message.
    virtual void tick(CommandPort &port) = 0;
    // Whether the view has a FLUSH button (550); flush() sends its command.
    virtual bool hasFlush() const { return false; }
    virtual void flush(CommandPort &) {}

    const std::vector<std::string> &values() const { return values_; }
    uint32_t revision() const { return revision_; }

    bool minimized() const { return minimized_; }
    void setMinimized(bool minimized) { minimized_ = minimized; }

  protected:
    // Replaces the value texts; the window redraws at its next look.
    void show(std::vector<std::string> values) {
        values_ = std::move(values);
        ++revision_;
    }

    std::vector<std::string> values_;

  private:
    const ViewKind &kind_;
    uint32_t revision_ = 0;
    bool minimized_ = false;
};

}  // namespace kova::pello
