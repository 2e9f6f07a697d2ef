/*
 * Runs the command on the standard streams and returns its exit status.
 */
#include <iostream>

#include "tools/kovasvc/KovasvcCommand.h"

int main(int argc, char **argv) {
    return kova::kovasvc::run(argc, argv, std::cout, std::cerr);
}
