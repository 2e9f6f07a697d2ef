// DRUVE, the receiver: main only hands the command line to the window.
#include "common/cardselect/ToolProgram.h"

#ifdef KOVA_DRUVE_WITH_QT
#include "tools/druve/qt/ReceiverWindow.h"
#endif

int main(int argc, char **argv) {
    const kova::cardselect::ToolProgram program{
        "druve",
        "DRUVE - Receive for BSCV2 (P-T-P/Passive): opens the link on card N (or the default\n"
        "card of druve.ini, or the one chosen in the dialog) and shows each frame the firmware\n"
        "receives.\n",
#ifdef KOVA_DRUVE_WITH_QT
        kova::druve::runReceiverWindow,
#else
        nullptr,
#endif
    };
    return kova::cardselect::runToolProgram(program, argc, argv);
}
