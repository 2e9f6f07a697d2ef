#pragma once

#include <QApplication>
#include <string>

#include "common/cardselect/ToolProgram.h"
#include "common/cardselect/VexaToolCards.h"
#include "common/qt/StopSignalNotifier.h"
#include "platform/StopSignals.h"

// The windowed part of a tool that works on one card through the library (the tester, the
// receiver): the application, the window on the library's calls, the start-up, the loop.
// Window needs a constructor taking cardselect::ToolCards &, start(commandLine) returning
// false when the tool ends at start-up, and a destructor that deregisters the card and cleans
// the library up. The program links vexa32mc.
namespace kova::qtui {

template <class Window>
int runToolWindow(const std::string &commandLine, int argc, char **argv) {
    QApplication application(argc, argv);
    cardselect::VexaToolCards cards;
    Window window(cards);
    // A stop signal ends every event loop, a modal box's or the card dialog's too; the window
    // then goes with this function, and its destructor deregisters the card.
    StopSignalNotifier stop;
    QObject::connect(&stop, &StopSignalNotifier::stopRequested,
                     [] { QCoreApplication::exit(cardselect::exitStatusOnStop()); });
    const bool started = window.start(commandLine);
    if (platform::stopRequested().load()) {
        return cardselect::exitStatusOnStop();
    }
    if (!started) {
        return cardselect::kExitStartFailed;
    }
    window.show();
    return QApplication::exec();
}

}  // namespace kova::qtui
