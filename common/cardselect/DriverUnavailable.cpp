/*
 * Puts the shared driver failure texts into one message box on the caller's port.
 */
#include "common/cardselect/DriverUnavailable.h"

namespace kova::cardselect {

void showDriverUnavailable(ui::UiPort &ui) {
    ui.messageBox(kDriverUnavailableCaption, kDriverUnavailableText, ui::Buttons::Ok,
                  ui::Icon::Stop);
}

}  // namespace kova::cardselect
