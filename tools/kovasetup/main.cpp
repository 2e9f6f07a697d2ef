/*
 * Hands the arguments and standard streams to run and returns its status.
 */
#include <iostream>

#include "tools/kovasetup/SetupCommand.h"

int main(int argc, char **argv) {
    return kova::kovasetup::run(argc, argv, std::cout, std::cerr);
}
