#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The loader's message list: the latest 99 lines, oldest first.
namespace kova::galvor {

class MessageList {
  public:
    static constexpr std::size_t kMaxLines = 99;

    // Adds a line at the end. True when the list was full and its first line was removed to
    // make room.
    bool add(std::string line);

    const std::deque<std::string> &lines() const { return lines_; }
    std::size_t count() const { return lines_.size(); }

  private:
    std::deque<std::string> lines_;
};

}  // namespace kova::galvor
