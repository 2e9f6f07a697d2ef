/*
 * Creates the Qt application and the card access, then hands control to the automated dialog or
 * the main window, whose event loop supplies the exit status.
 */
#include "tools/galvor/qt/RunWindowed.h"

#include <QApplication>

#include "tools/galvor/LoaderApp.h"
#include "tools/galvor/VexaCardApi.h"
#include "tools/galvor/qt/AutoLoad.h"
#include "tools/galvor/qt/LoaderWindow.h"

namespace kova::galvor {

int runWindowed(const Edition &edition, const std::string &commandLine, int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    // Declared before the window, so it outlives the window that refers to it.
    VexaCardApi cards;
    if (isAutomated(commandLine)) {
        return runAutomatedWindowed(edition, cards, commandLine);
    }
    LoaderWindow window(edition, cards);
    if (!window.start()) {
        return kExitDriverUnavailable;
    }
    window.show();
    return QApplication::exec();
}

}  // namespace kova::galvor
