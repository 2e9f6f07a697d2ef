#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The editions of the loader. They share one source; what differs between them is this data:
// the card family and its load sequence, where the window values come from, the code file key
// and the texts and sizes of the application.
namespace kova::galvor {

enum class Family : uint8_t {
    T380,  // ISA T380: presence test, T380 port values, READ_CODE_VERSION after the start
    T440,  // PCI T440: one CPU per card, memory mapped whole
    T310,  // ISA T310A, T310E, T320: detection, test code, version text from the image
};

enum class WindowSource : uint8_t {
    None,      // T440: no window
    Registry,  // window_segment, window_offset, window_size under the card's registry key
    KovaIni,   // the same keys in kova.ini [kovaN], with defaults 0xD000, 0, 0x2000
};

struct Edition {
    std::string_view programName;  // "galvor380"
    Family family;
    WindowSource windowSource;
    bool directMode;           // the library runs in direct mode (KOVA_DIRECT=1)
    std::string_view codeKey;  // [GALVOR] key of the code file
    std::string_view title;    // main window title
    std::string_view aboutCaption;
    std::string_view aboutFirstLine;
    unsigned releaseYear;  // the notice line's year
    std::string_view releaseLine;
    std::string_view autoCaption;  // caption of the automated loading dialog
    std::string_view icon;         // the icon resource's name
    int quitGap;                   // the Quit button stands this far from the right edge
    int listHeightTenths;          // the message list is this many tenths of a line high

    // The three lines of the About box joined with "\n".
    std::string aboutText() const;
};

const Edition &galvor380();
const Edition &galvor440();
const Edition &galvor310();
const Edition &galvor310_95();

// The edition of a program name ("galvor380", ...); nullptr for none.
const Edition *editionByName(std::string_view programName);

}  // namespace kova::galvor
