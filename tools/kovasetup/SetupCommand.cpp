#include "tools/kovasetup/SetupCommand.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "common/settings/ServiceRegistration.h"
#include "common/ui/HeadlessUi.h"
#include "kova/Version.h"
#include "tools/kovasetup/CardSetup.h"
#include "tools/kovasetup/Directories.h"
#include "tools/kovasetup/SetupInput.h"

namespace kova::kovasetup {

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int refused(std::ostream &err, const platform::Error &error) {
    err << "kovasetup: " << error.message << "\n";
    return kExitRefused;
}

// The options every card entry takes.
struct CardOptions {
    unsigned card = 0;
    std::vector<std::string> changes;
    bool reset = false;
    bool takeOver = false;

    void addTo(CLI::App *sub) {
        sub->add_option("CARD", card, "Logical card number")->required()->check(CLI::Range(0, 15));
        sub->add_option("--set", changes,
                        "Change a parameter of the configuration record (NAME=VALUE, the names "
                        "of the configurator's text form)");
        sub->add_flag("--reset", reset, "Start from the default record, not the card's file");
        sub->add_flag("--take-over", takeOver,
                      "Reconfigure a card configured for the other family (its values are "
                      "deleted)");
    }

    platform::Result<CardRequest> request() const {
        CardRequest request;
        request.card = card;
        request.resetRecord = reset;
        request.takeOver = takeOver;
        for (const std::string &text : changes) {
            auto change = parseRecordChange(text);
            if (!change) {
                return change.error();
            }
            request.changes.push_back(*change);
        }
        return request;
    }
};

platform::Result<uint32_t> numberOption(const std::string &what, const std::string &text) {
    const auto value = parseNumber(text);
    if (!value) {
        return platform::Error{platform::winerror::kInvalidParameter,
                               what + " '" + text + "' is not a number"};
    }
    return *value;
}

void reportCard(std::ostream &out, unsigned card, const std::string &hardware,
                const CardOutcome &outcome) {
    out << "card " << card << ": " << hardware << (outcome.tookOver ? " (taken over)" : "")
        << "; configuration file " << outcome.configFile
        << (outcome.newEntry ? " (new entry)" : "") << "\n";
}

int doRegister(std::ostream &out, std::ostream &err) {
    platform::Registry registry;
    ui::HeadlessUi ui(err);
    switch (settings::registerServiceAtStartup(registry, ui)) {
        case settings::ServiceRegistration::AlreadyRegistered:
            out << "KOVA: registered already\n";
            return 0;
        case settings::ServiceRegistration::Registered:
            out << "KOVA: registered\n";
            return 0;
        case settings::ServiceRegistration::Failed:
            break;
    }
    return kExitRefused;
}

int doIsa(const CardOptions &options, const std::string &port, const std::string &segment,
          const std::string &offset, std::ostream &out, std::ostream &err) {
    auto request = options.request();
    if (!request) {
        return refused(err, request.error());
    }
    auto portValue = numberOption("I/O port", port);
    auto segmentValue = numberOption("window segment", segment);
    auto offsetValue = numberOption("window offset", offset);
    for (const auto *value : {&portValue, &segmentValue, &offsetValue}) {
        if (!*value) {
            return refused(err, value->error());
        }
    }
    auto selection = isaSelectionOf(*portValue, *segmentValue, *offsetValue);
    if (!selection) {
        return refused(err, selection.error());
    }
    platform::Registry registry;
    ui::HeadlessUi ui(err);
    auto outcome = setUpIsaCard(registry, ui, *request, *selection);
    if (!outcome) {
        return refused(err, outcome.error());
    }
    const auto text = settings::isaHardwareText(*selection);
    reportCard(out, options.card,
               "ISA card, I/O port " + text.ioPort + ", window " + text.memSegment + ":" +
                   text.windowOffset,
               *outcome);
    return 0;
}

int doT440(const CardOptions &options, unsigned bus, unsigned slot, const std::string &cpu,
           std::ostream &out, std::ostream &err) {
    auto request = options.request();
    if (!request) {
        return refused(err, request.error());
    }
    auto location = t440LocationOf(bus, slot, cpu == "B" || cpu == "b" ? 1 : 0);
    if (!location) {
        return refused(err, location.error());
    }
    platform::Registry registry;
    ui::HeadlessUi ui(err);
    auto outcome = setUpT440Card(registry, ui, *request, *location);
    if (!outcome) {
        return refused(err, outcome.error());
    }
    reportCard(out, options.card,
               "T440 card, bus " + std::to_string(bus) + ", slot " + std::to_string(slot) +
                   ", CPU " + (location->cpu == 0 ? "A" : "B"),
               *outcome);
    return 0;
}

}  // namespace

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err) {
    CLI::App app{
        "Writes what the configurator writes for the KOVA cards: the driver service's "
        "registration, the card values in the registry, kova.ini and each card's "
        "configuration file (all under KOVA_ROOT).",
        "kovasetup"};
    app.set_version_flag("--version", std::string("kovasetup ") + kova::kVersion);
    app.require_subcommand(1);

    CLI::App *registerSub =
        app.add_subcommand("register", "Register the driver service KOVA if it is missing");

    Directories directories;
    std::string timeoutText;
    CLI::App *directoriesSub =
        app.add_subcommand("directories", "Set the file locations in kova.ini");
    directoriesSub->add_option("--default-directory", directories.defaultDirectory,
                               "Folder of new configuration files (created if missing)");
    directoriesSub->add_option("--code-310", directories.code310,
                               "BSC V2 code file of the T310 and T320 (bsc.310)");
    directoriesSub->add_option("--test-code-310", directories.testCode310,
                               "Test code file of the T310 and T320 (test.310)");
    directoriesSub->add_option("--code-440", directories.code440,
                               "BSC V2 code file of the T440 and T380 (bsc.440)");
    directoriesSub
        ->add_option("--timeout", directories.timeoutSeconds,
                     "Seconds the library waits for the firmware to take a command")
        ->check(CLI::Range(1u, 4294967u));

    CardOptions isaOptions;
    std::string port = "0x360";
    std::string segment = "0xD000";
    std::string offset = "0x0000";
    CLI::App *isaSub = app.add_subcommand("isa", "Configure an ISA card (T310, T320, T380)");
    isaOptions.addTo(isaSub);
    isaSub->add_option("--io-port", port, "Base I/O port")->capture_default_str();
    isaSub->add_option("--window-segment", segment, "Memory window segment")->capture_default_str();
    isaSub->add_option("--window-offset", offset, "Memory window offset")->capture_default_str();

    CardOptions t440Options;
    unsigned bus = 0;
    unsigned slot = 0;
    std::string cpu = "A";
    CLI::App *t440Sub = app.add_subcommand("t440", "Configure one CPU of a T440 card");
    t440Options.addTo(t440Sub);
    t440Sub->add_option("--bus", bus, "PCI bus number")->required();
    t440Sub->add_option("--slot", slot, "PCI slot (device) number")->required();
    t440Sub->add_option("--cpu", cpu, "The CPU this logical card drives")
        ->check(CLI::IsMember({"A", "B", "a", "b"}))
        ->capture_default_str();

    unsigned showCard = 0;
    CLI::App *showSub = app.add_subcommand("show", "Print a card's configuration as text");
    showSub->add_option("CARD", showCard, "Logical card number")->required()->check(CLI::Range(0, 15));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? 0 : kExitUsage;
    }

    if (registerSub->parsed()) {
        return doRegister(out, err);
    }
    if (directoriesSub->parsed()) {
        std::vector<std::string> warnings;
        const platform::Status written = writeDirectories(directories, warnings);
        for (const std::string &warning : warnings) {
            err << "kovasetup: warning: " << warning << "\n";
        }
        return written ? 0 : refused(err, written.error());
    }
    if (isaSub->parsed()) {
        return doIsa(isaOptions, port, segment, offset, out, err);
    }
    if (t440Sub->parsed()) {
        return doT440(t440Options, bus, slot, cpu, out, err);
    }
    platform::Registry registry;
    auto text = configurationText(registry, showCard);
    if (!text) {
        return refused(err, text.error());
    }
    out << *text;
    return 0;
}

}  // namespace kova::kovasetup
