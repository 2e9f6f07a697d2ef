// conf440, the helper service that lists the T440 cards for the configurator.
#include <CLI/CLI.hpp>

#include "kova/Version.h"
#include "tools/conf440/Service.h"

int main(int argc, char **argv) {
    CLI::App app{
        "conf440 - lists the T440 cards on the PCI buses of the hardware bus for the\n"
        "configurator. Serves the device socket run/kova/CONF440 under KOVA_ROOT until SIGTERM\n"
        "or SIGINT; it is installed, started, stopped and removed by trevan440 through the\n"
        "service manager."};
    app.set_version_flag("--version", std::string("conf440 ") + kova::kVersion);
    CLI11_PARSE(app, argc, argv);
    return kova::conf440::runService();
}
