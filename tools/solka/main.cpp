// SOLKA, the tester: main only hands the command line to the window.
#include "common/cardselect/ToolProgram.h"

#ifdef KOVA_SOLKA_WITH_QT
#include "tools/solka/qt/TesterWindow.h"
#endif

int main(int argc, char **argv) {
    const kova::cardselect::ToolProgram program{
        "solka",
        "Basic Functions Tester for BSC V2: the basic BSC V2 commands by hand on card N (or\n"
        "the default card of solka.ini, or the one chosen in the dialog).\n",
#ifdef KOVA_SOLKA_WITH_QT
        kova::solka::runTesterWindow,
#else
        nullptr,
#endif
    };
    return kova::cardselect::runToolProgram(program, argc, argv);
}
