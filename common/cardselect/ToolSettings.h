#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The card settings of a windowed tool, in section [Hardware] of the tool's own INI file
// ("pello.ini", "solka.ini", "druve.ini", in the folder of the private profile files).
namespace kova::cardselect {

inline constexpr std::string_view kHardwareSection = "Hardware";
inline constexpr std::string_view kKeyDefaultCard = "default_card_number";
inline constexpr std::string_view kKeyAskForCard = "ask_for_card_on_startup";

class ToolSettings {
  public:
    explicit ToolSettings(std::string iniFile) : iniFile_(std::move(iniFile)) {}

    const std::string &iniFile() const { return iniFile_; }

    // default_card_number, default 0, used as one byte. It is not checked here: a stored card
    // of 16 or more is refused by the registration that follows.
    uint8_t defaultCardNumber() const;
    // ask_for_card_on_startup, default 0, used as one byte.
    uint8_t askForCardOnStartup() const;

    // Writes default_card_number with "%u".
    void writeDefaultCardNumber(unsigned card);
    // Writes ask_for_card_on_startup as the one digit "0" or "1".
    void writeAskForCardOnStartup(bool ask);

  private:
    std::string iniFile_;
};

}  // namespace kova::cardselect
