// PELLO, the monitor: main only hands the command line to the window.
#include "common/cardselect/ToolProgram.h"

#ifdef KOVA_PELLO_WITH_QT
#include "tools/pello/qt/MonitorWindow.h"
#endif

// Describes the tool by its name, a text about it and its window function, and returns
// runToolProgram's result as the exit status. Without KOVA_PELLO_WITH_QT the window function is
// null.
int main(int argc, char **argv) {
    const kova::cardselect::ToolProgram program{
        "pello",
        "The PELLOitor - Monitor for BSCV2: polls card N (or the default card of pello.ini, or\n"
        "the one chosen in the dialog) and shows its link status, statistics, modem signals and\n"
        "multipoint stations in views inside its window.\n",
#ifdef KOVA_PELLO_WITH_QT
        kova::pello::runMonitorWindow,
#else
        nullptr,
#endif
    };
    return kova::cardselect::runToolProgram(program, argc, argv);
}
