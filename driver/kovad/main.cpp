// kovad, the pass-through driver of the KOVA cards.

#include <CLI/CLI.hpp>

#include "driver/kovad/Daemon.h"
#include "kova/Version.h"

// Exit status is runDaemon()'s own, so with --detach it reports how the start went.
int main(int argc, char **argv) {
    CLI::App app{
        "kovad - the KOVA pass-through driver. Loads the card table from the registry, reserves\n"
        "the cards' resources on the hardware bus and serves the device socket run/kova/kova\n"
        "under KOVA_ROOT until SIGTERM or SIGINT. Failures are written to\n"
        "var/log/kova/kovalog.wri."};
    kova::driver::DaemonOptions options;
    app.add_flag("-d,--detach", options.detach,
                 "run in the background; exit 0 once the driver serves, 1 if its start failed");
    app.set_version_flag("--version", std::string("kovad ") + kova::kVersion);
    // The macro itself returns from main on a bad option and after --help or --version, so the
    // daemon never starts in those cases.
    CLI11_PARSE(app, argc, argv);
    return kova::driver::runDaemon(options);
}
