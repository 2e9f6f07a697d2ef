/*
 * Parses a kovasvc command line and carries out one subcommand through ServiceManager. run binds
 * the options of the subcommands to a single Arguments object, lets CLI11 fill it, and calls the
 * do function of the subcommand that was parsed. Those functions print successes to out, hand
 * errors to refused, and return the exit status that run passes on. The manager is made after
 * parsing, so help and malformed lines do not reach it.
 */
#include "tools/kovasvc/KovasvcCommand.h"

#include <CLI/CLI.hpp>
#include <string>

#include "kova/Version.h"
#include "platform/ServiceManager.h"

namespace kova::kovasvc {

using platform::Error;
using platform::ServiceConfig;
using platform::ServiceManager;
using platform::ServiceState;
using platform::Status;

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Returns the exit status as well as printing, so a caller can report and leave in one statement.
// A failed query of X begins "kovasvc: cannot query X: " and ends with the number, as in "(error
// 1060)".
int refused(std::ostream &err, const std::string &what, const Error &error) {
    err << "kovasvc: " << what << ": " << error.message << " (error " << error.code << ")\n";
    return kExitRefused;
}

// Shared by the subcommands: run requires exactly one, so name is filled once. The options hold
// references into this object, so it must outlive the parse.
struct Arguments {
    std::string name;
    ServiceConfig config;
    std::string imagePath;
    uint32_t timeoutMs = 10000;
};

int doInstall(ServiceManager &manager, Arguments &a, bool imagePathGiven, std::ostream &out,
              std::ostream &err) {
    // Without --image-path the config keeps the value it was made with; a path given as empty text
    // still counts as given and is passed on.
    if (imagePathGiven) {
        a.config.imagePath = a.imagePath;
    }
    if (Status s = manager.install(a.name, a.config); !s) {
        return refused(err, "cannot install " + a.name, s.error());
    }
    out << a.name << ": installed\n";
    return 0;
}

int doRemove(ServiceManager &manager, const Arguments &a, std::ostream &out, std::ostream &err) {
    if (Status s = manager.remove(a.name); !s) {
        return refused(err, "cannot remove " + a.name, s.error());
    }
    // remove succeeds for a stopped service and for a running one, and this query tells them
    // apart. A service that is gone gives an error here, which is expected and means that it was
    // removed.
    auto state = manager.query(a.name);
    if (state && *state == ServiceState::Running) {
        out << a.name << ": marked for deletion; it is deleted when it stops\n";
    } else {
        out << a.name << ": removed\n";
    }
    return 0;
}

int doStart(ServiceManager &manager, const Arguments &a, std::ostream &out, std::ostream &err) {
    if (Status s = manager.start(a.name, a.timeoutMs); !s) {
        return refused(err, "cannot start " + a.name, s.error());
    }
    out << a.name << ": started\n";
    return 0;
}

int doStop(ServiceManager &manager, const Arguments &a, std::ostream &out, std::ostream &err) {
    if (Status s = manager.stop(a.name, a.timeoutMs); !s) {
        return refused(err, "cannot stop " + a.name, s.error());
    }
    out << a.name << ": stopped\n";
    return 0;
}

int doQuery(ServiceManager &manager, const Arguments &a, std::ostream &out, std::ostream &err) {
    auto state = manager.query(a.name);
    if (!state) {
        return refused(err, "cannot query " + a.name, state.error());
    }
    // A state other than Running is printed as stopped.
    out << a.name << (*state == ServiceState::Running ? ": running\n" : ": stopped\n");
    return 0;
}

// A failure does not end the loop, and a later success does not reset status: with one failing
// service among three, two lines go to out and the result is 1.
int doBoot(ServiceManager &manager, std::ostream &out, std::ostream &err) {
    int status = 0;
    for (const auto &[name, result] : manager.boot()) {
        if (result) {
            out << name << ": started\n";
        } else {
            status = refused(err, "cannot start " + name, result.error());
        }
    }
    return status;
}

}  // namespace

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err) {
    CLI::App app{
        "Installs, removes, starts, stops and queries the services of the KOVA "
        "system (their keys under SYSTEM\\CurrentControlSet\\Services in the "
        "registry under KOVA_ROOT).",
        "kovasvc"};
    app.set_version_flag("--version", std::string("kovasvc ") + kova::kVersion);
    // Exactly one subcommand; a line without one is a parse error and ends with the usage status.
    app.require_subcommand(1);
    Arguments a;

    CLI::App *install = app.add_subcommand("install", "Create a service's key");
    install->add_option("NAME", a.name, "Service name")->required();
    // capture_default_str reads the bound field at this point, so the default shown in the help is
    // the one ServiceConfig starts with.
    install->add_option("--type", a.config.type, "Type (1 kernel driver)")->capture_default_str();
    install->add_option("--start", a.config.start, "Start (2 automatic, 3 on demand, 4 disabled)")
        ->capture_default_str();
    install->add_option("--error-control", a.config.errorControl, "ErrorControl (1 normal)")
        ->capture_default_str();
    CLI::Option *imagePath =
        install->add_option("--image-path", a.imagePath,
                            "ImagePath; a last part NAME.SYS runs the program of service NAME");

    CLI::App *remove = app.add_subcommand(
        "remove", "Delete a service (a running one is marked and deleted when it stops)");
    remove->add_option("NAME", a.name, "Service name")->required();

    CLI::App *start = app.add_subcommand(
        "start", "Run a service's program and wait until its device socket answers");
    start->add_option("NAME", a.name, "Service name")->required();

    CLI::App *stop = app.add_subcommand("stop", "End a service's program and wait for its end");
    stop->add_option("NAME", a.name, "Service name")->required();

    CLI::App *query = app.add_subcommand("query", "Print whether a service is running");
    query->add_option("NAME", a.name, "Service name")->required();

    CLI::App *boot =
        app.add_subcommand("boot", "Start every service whose Start is 2 and that is not running");

    for (CLI::App *sub : {start, stop, boot}) {
        sub->add_option("--timeout", a.timeoutMs, "Longest wait in milliseconds")
            ->capture_default_str();
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 also throws for --help and --version; exit prints their text to out and gives 0.
        // Its various other codes are folded into the single usage status.
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : kExitUsage;
    }

    ServiceManager manager;
    if (install->parsed()) {
        return doInstall(manager, a, imagePath->count() > 0, out, err);
    }
    if (remove->parsed()) {
        return doRemove(manager, a, out, err);
    }
    if (start->parsed()) {
        return doStart(manager, a, out, err);
    }
    if (stop->parsed()) {
        return doStop(manager, a, out, err);
    }
    if (query->parsed()) {
        return doQuery(manager, a, out, err);
    }
    // boot is what remains: the parser required one subcommand, and the other five were tested
    // above.
    return doBoot(manager, out, err);
}

}  // namespace kova::kovasvc
