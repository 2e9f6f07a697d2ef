// One main for both editions of the configurator; the build names the edition.
#include "tools/trevan/Program.h"

#ifdef KOVA_TREVAN_WITH_QT
#include "tools/trevan/qt/RunWindowed.h"
#endif

int main(int argc, char **argv) {
    using namespace kova::trevan;
#ifdef KOVA_TREVAN_WITH_QT
    const WindowedRunner windowed = runWindowed;
#else
    const WindowedRunner windowed = nullptr;
#endif
    return runProgram(KOVA_TREVAN_EDITION(), argc, argv, windowed);
}
