#pragma once

#include "common/ui/UiPort.h"

// The box every windowed tool shows when VEXASetup cannot open the driver (kovad is not
// running, or its device socket cannot be reached): it names the driver, not the card.
namespace kova::cardselect {

inline constexpr const char *kDriverUnavailableCaption = "Initialization Failure";
inline constexpr const char *kDriverUnavailableText =
    "The KOVA driver could not be opened! It may not be installed properly, or it couldn't "
    "start.";

// "Initialization Failure" with the text above, an OK button and the stop icon.
void showDriverUnavailable(ui::UiPort &ui);

}  // namespace kova::cardselect
