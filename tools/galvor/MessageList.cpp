/*
 * Keeps the message list at its limit by dropping the oldest line before the new one goes in.
 */
#include "tools/galvor/MessageList.h"

namespace kova::galvor {

bool MessageList::add(std::string line) {
    bool dropped = false;
    if (lines_.size() + 1 > kMaxLines) {
        lines_.pop_front();
        dropped = true;
    }
    lines_.push_back(std::move(line));
    return dropped;
}

}  // namespace kova::galvor
