/*
 * Hands the process arguments and standard streams to run and returns its status.
 */
#include <iostream>

#include "tools/kovareg/KovaregCommand.h"

int main(int argc, char **argv) {
    return kova::kovareg::run(argc, argv, std::cout, std::cerr);
}
