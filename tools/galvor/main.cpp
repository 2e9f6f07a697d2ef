// One main for every edition of the loader; the build names the edition.
#include "tools/galvor/Program.h"

#ifdef KOVA_GALVOR_WITH_QT
#include "tools/galvor/qt/RunWindowed.h"
#endif

int main(int argc, char **argv) {
    using namespace kova::galvor;
#ifdef KOVA_GALVOR_WITH_QT
    const WindowedRunner windowed = runWindowed;
#else
    const WindowedRunner windowed = nullptr;
#endif
    return runProgram(KOVA_GALVOR_EDITION(), argc, argv, windowed);
}
