#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cardselect/CardTool.h"

// DRUVE, the passive point-to-point receiver: it opens the link on one card and then asks the
// firmware for received text every 200 milliseconds, counting the frames and keeping a dump of
// the last one. This is the whole behaviour of the tool; the window only lays out the controls,
// forwards the buttons and shows the state below.
namespace kova::druve {

inline constexpr const char *kAboutCaption = "About DRUVE (BSCV2) v1.0nt";
inline constexpr const char *kAboutText =
    "DRUVE for NT - BSCV2 Receiver\nPassive point-to-point receive for the KOVA cards\n"
    "KOVA host stack";

class Receiver : public cardselect::CardTool {
  public:
    // Reads are spaced by more than this many milliseconds of the tick count.
    static constexpr uint32_t kPollIntervalMs = 200;

    Receiver(cardselect::ToolCards &cards, ui::UiPort &ui);

    // "Open Link/Rx On": OPEN_LINK; whatever it answers, polling starts, the time of the last
    // read is now and the frame count starts again at 0.
    void openLink();
    // "Close Link/Rx Off": CLOSE_LINK; whatever it answers, polling stops.
    void closeLink();
    // "Comm Errors": READ_COMMS_ERR_STATS.
    void commErrors();
    // "About...": the information box "About DRUVE (BSCV2) v1.0nt". ("Select Card..." is
    // selectCard(); polling stays as it was.)
    void about();

    // One pass of the main loop while polling: BSC_READ when more than 200 ms have passed
    // since the last read (unsigned 32-bit tick arithmetic, right across the wrap), then the
    // time of the last read is the tick count and the indicator flips. True when a read was
    // sent.
    bool pollStep();

    bool polling() const { return polling_; }
    bool indicator() const { return indicator_; }
    uint32_t framesReceived() const { return frames_; }
    const std::string &resultLine() const { return resultLine_; }
    const std::string &dump() const { return dump_; }

  private:
    // Sets only `command` and `length` 0 (the other header bytes keep what the previous reply
    // left), sends the block and shows the result.
    void send(uint8_t command);
    void showResult(uint8_t command);

    bool polling_ = false;
    bool indicator_ = false;
    uint32_t lastRead_ = 0;
    uint32_t frames_ = 0;
    std::string resultLine_;
    std::string dump_;
};

}  // namespace kova::druve
