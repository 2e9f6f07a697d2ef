// DRUVE, the receiver: main only reads the command line and runs the window.
#include <iostream>
#include <string_view>

#include "common/cardselect/CommandLineCard.h"
#include "kova/Version.h"
#include "platform/Environment.h"

#ifdef KOVA_DRUVE_WITH_QT
#include <QApplication>

#include "common/cardselect/VexaToolCards.h"
#include "tools/druve/qt/ReceiverWindow.h"
#endif

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << "Usage: druve [-N]\n"
                         "       druve --help | --version\n\n"
                         "DRUVE - Receive for BSCV2 (P-T-P/Passive): opens the link on card N\n"
                         "(or the default card of druve.ini, or the one chosen in the dialog) and\n"
                         "shows each frame the firmware receives. It needs a window.\n";
            return 0;
        }
        if (arg == "--version") {
            std::cout << "druve " << kova::kVersion << "\n";
            return 0;
        }
    }
#ifdef KOVA_DRUVE_WITH_QT
    if (!kova::platform::env::headless()) {
        QApplication application(argc, argv);
        kova::cardselect::VexaToolCards cards;
        kova::druve::ReceiverWindow window(cards);
        if (!window.start(kova::cardselect::commandLineOf(argc, argv))) {
            return 1;
        }
        window.show();
        return QApplication::exec();
    }
#endif
    std::cerr << "druve: the receiver is an interactive tool and needs a window"
#ifndef KOVA_DRUVE_WITH_QT
                 " (built without a window system)"
#endif
                 "\n";
    return 2;
}
