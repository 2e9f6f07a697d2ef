#pragma once

#include <cstdint>
#include <string_view>

#include "tools/munto/CardAccess.h"
#include "tools/munto/CommandTable.h"
#include "tools/munto/Console.h"

namespace kova::munto {

enum class AdapterType { t310, t320 };

// The standard window: with 8192-byte windows it shows card offsets 0xE000 to 0xFFFF, where
// the mailbox lies.
inline constexpr uint8_t kStandardWindow = 7;
// Every address the debugger takes is a window offset below this.
inline constexpr uint32_t kWindowSize = 0x2000;
// The command line buffer holds 511 characters and its terminating zero.
inline constexpr size_t kMaxLineLength = 511;

// The debugger's state and commands for one registered card. The card is registered and the
// library set up by the caller (see runMunto); quit leaves that to the caller as well.
class Debugger {
  public:
    Debugger(CardAccess &card, Console &console, uint8_t cardNumber);

    // Runs one command line. False when it was `quit` (the window question answered).
    bool execute(std::string_view line);

    // SelectWindow: shows window n, by the port the adapter type uses, and prints the write.
    void selectWindow(uint8_t n);

    uint8_t cardNumber() const { return cardNumber_; }
    AdapterType adapterType() const { return adapterType_; }
    uint8_t currentWindow() const { return currentWindow_; }
    uint16_t dumpStart() const { return dumpStart_; }
    uint16_t dumpEnd() const { return dumpEnd_; }

  private:
    void help(const Match &match);
    void enter(const Match &match);
    void show(const Match &match);
    void input(const Match &match);
    void output(const Match &match);
    void dump(const Match &match);
    void rdump(const Match &match);
    void window(const Match &match);
    void type(const Match &match);
    void quit();

    void usage(Command command);
    void dumpToFile(std::string_view fileName);
    void advanceDumpRange();

    CardAccess &card_;
    Console &console_;
    uint8_t cardNumber_;
    AdapterType adapterType_ = AdapterType::t310;
    uint8_t currentWindow_ = kStandardWindow;
    uint16_t dumpStart_ = 0;
    uint16_t dumpEnd_ = 0x7F;
};

}  // namespace kova::munto
