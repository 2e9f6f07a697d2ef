#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cardselect/CardTool.h"

// SOLKA, the tester: the basic BSC V2 commands by hand on one card. Each button builds one
// command block, sends it and shows the outcome in one result line. This is the whole
// behaviour of the tool; the window lays out the controls, hands over the boxes' texts and
// shows the result line.
namespace kova::solka {

inline constexpr const char *kAboutCaption = "About The SOLKAer v1.0nt";
inline constexpr const char *kAboutText =
    "SOLKA for NT - BSCV2 Tester\nThe basic BSC V2 commands by hand, for the KOVA cards\n"
    "KOVA host stack";
inline constexpr const char *kLengthOutOfRange =
    "Length of string to write is too large to fit in mailbox - must be between 1 and 4000";

// The write options of the "Write Text Message" group.
struct WriteOptions {
    std::string station;  // the station box (911)
    bool transparent = false;
    protocol::TextEnd end = protocol::TextEnd::Etx;
};

class Tester : public cardselect::CardTool {
  public:
    Tester(cardselect::ToolCards &cards, ui::UiPort &ui);

    void open();                           // OPEN_LINK
    void close();                          // CLOSE_LINK
    void readModemStatus();                // "DCD/CTS": READ_MODEM_STATUS
    void setModemStatus(bool dtr, bool rts);  // "Modem Control >>": SET_MODEM_STATUS
    void read(std::string_view stationBox);   // BSC_READ for a station
    void write(const WriteOptions &options, std::string_view hexText);  // BSC_WRITE
    // "Write Constant String >>": the fill byte repeated; a length outside 1 to 4000 sends
    // nothing.
    void writeConstant(const WriteOptions &options, std::string_view fillByteBox,
                       std::string_view lengthBox);
    void listActive();  // LIST_STATIONS
    // "Add >>": ADD_STATION with the three addresses. On success, the assigned station as
    // "%02X", for both station boxes.
    std::optional<std::string> addStation(std::string_view poll, std::string_view select,
                                          std::string_view device);
    void about();

    const std::string &resultLine() const { return resultLine_; }

  private:
    // Sets `command` and `length`, sends the block (the other header bytes keep what the
    // caller set or the previous reply left) and shows the result line.
    uint8_t send(uint8_t command, uint16_t length);
    // A box that holds no hexadecimal byte: the result line says so and nothing is sent.
    std::optional<uint8_t> byteBox(std::string_view text, std::string_view what);

    std::string resultLine_;
};

}  // namespace kova::solka
