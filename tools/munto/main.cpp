// munto: the console debugger. Reads and writes an ISA card's memory and ports from a
// command line, through the API library.

#include <unistd.h>

#include <string>
#include <vector>

#include "tools/munto/FdConsole.h"
#include "tools/munto/Munto.h"
#include "tools/munto/VexaCard.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kova::munto::VexaCard card;
    int code;
    {
        kova::munto::FdConsole console(STDIN_FILENO, STDOUT_FILENO);
        code = kova::munto::runMunto(args, card, console);
    }
    return code;
}
