/*
 * Shows the main window, runs its start and enters Qt's event loop if the start succeeds; the
 * QApplication must exist before any widget.
 */
#include "tools/trevan/qt/RunWindowed.h"

#include <QApplication>

#include "tools/trevan/Program.h"
#include "tools/trevan/qt/TrevanWindow.h"

namespace kova::trevan {

int runWindowed(const Edition &edition, int argc, char **argv) {
    QApplication application(argc, argv);
    TrevanWindow window(edition);
    window.show();
    if (!window.start()) {
        return kExitFailed;
    }
    return QApplication::exec();
}

}  // namespace kova::trevan
