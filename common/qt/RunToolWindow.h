#pragma once

#include <QApplication>
#include <string>

#include "common/cardselect/VexaToolCards.h"

// The windowed part of a tool that works on one card through the library (the tester, the
// receiver): the application, the window on the library's calls, the start-up, the loop.
// Window needs a constructor taking cardselect::ToolCards & and start(commandLine) returning
// false when the tool ends at start-up. The program links vexa32mc.
namespace kova::qtui {

template <class Window>
int runToolWindow(const std::string &commandLine, int argc, char **argv) {
    QApplication application(argc, argv);
    cardselect::VexaToolCards cards;
    Window window(cards);
    if (!window.start(commandLine)) {
        return 1;
    }
    window.show();
    return QApplication::exec();
}

}  // namespace kova::qtui
