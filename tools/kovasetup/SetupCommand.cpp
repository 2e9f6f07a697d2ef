/*
 * Parses the kovasetup command line with CLI11 and turns the chosen subcommand into one call of
 * the setup code: service registration, the kova.ini file locations, a card save, or a card's
 * configuration as text. Options are bound to locals of run, so the parse fills them and the
 * branches after it read them. A card save goes from CardOptions to a CardRequest, then through
 * doCard with a callable for the edition, and ends in a one-line report. A platform::Error
 * returned by a step is printed on the error stream and becomes exit status 1.
 */
#include "tools/kovasetup/SetupCommand.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <tuple>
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

// A command line that CLI11 accepts can still end here: ISA hardware numbers and --set texts are
// parsed after CLI11 is done, so "--io-port abc" gives 1, not 2.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Hands back the status so that a caller can print the reason and leave in one statement.
int refused(std::ostream &err, const platform::Error &error) {
    err << "kovasetup: " << error.message << "\n";
    return kExitRefused;
}

// The options every card entry takes.
struct CardOptions {
    unsigned card = 0;
    // Raw NAME=VALUE texts; they are not looked at until request() parses them.
    std::vector<std::string> changes;
    bool reset = false;
    bool takeOver = false;
    std::optional<std::string> configFile;

    // Binds the options to the fields of this object by reference, so it must stay in place and
    // alive until the parse is over.
    void addTo(CLI::App *sub) {
        // A card number outside 0 to 15 fails the parse, so it ends in exit status 2 before a
        // registry or file is touched.
        sub->add_option("CARD", card, "Logical card number")->required()->check(CLI::Range(0, 15));
        sub->add_option("--set", changes,
                        "Change a parameter of the configuration record (NAME=VALUE, the names "
                        "of the configurator's text form)");
        sub->add_flag("--reset", reset, "Start from the default record, not the card's file");
        sub->add_flag("--take-over", takeOver,
                      "Reconfigure a card configured for the other family (its values are "
                      "deleted)");
        sub->add_option("--config-file", configFile,
                        "The card's configuration file from now on (stored as an absolute "
                        "name; its folder must exist)");
    }

    // Parses the change texts in the order given and stops at the first bad one, so a typo in the
    // last --set refuses the whole command. A parameter named twice is passed on twice, in order.
    platform::Result<CardRequest> request() const {
        CardRequest request;
        request.card = card;
        request.resetRecord = reset;
        request.takeOver = takeOver;
        request.configFile = configFile;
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

// A number option that may be left out.
platform::Result<std::optional<uint32_t>> numberOption(const std::string &what,
                                                       const std::optional<std::string> &text) {
    // An empty inner optional is a success: it tells the setup code that the option was left out
    // and the stored value stays.
    if (!text) {
        return std::optional<uint32_t>();
    }
    // Both notations of parseNumber work here: "0x280" and "640" name the same port.
    const auto value = parseNumber(*text);
    if (!value) {
        return platform::Error{platform::winerror::kInvalidParameter,
                               what + " '" + *text + "' is not a number"};
    }
    return std::optional<uint32_t>(*value);
}

// Chooses the wording by the alternative the variant holds. Whatever is not an ISA selection is
// taken as a T440 location, and std::get throws if it is neither, so another alternative would
// need its own branch.
std::string hardwareText(const CardHardware &hardware) {
    if (const auto *selection = std::get_if<settings::IsaSelection>(&hardware)) {
        // The selection holds list indexes, not addresses, so the texts are looked up rather than
        // formatted from its fields.
        const auto text = settings::isaHardwareText(*selection);
        return "ISA card, I/O port " + text.ioPort + ", window " + text.memSegment + ":" +
               text.windowOffset;
    }
    const auto &location = std::get<settings::T440Location>(hardware);
    return "T440 card, bus " + std::to_string(location.bus) + ", slot " +
           std::to_string(location.slot) + ", CPU " + (location.cpu == 0 ? "A" : "B");
}

// Writes one line per saved card, with the notes in brackets only where they apply. The tests
// match parts of this text literally.
void reportCard(std::ostream &out, unsigned card, const CardOutcome &outcome) {
    out << "card " << card << ": " << hardwareText(outcome.hardware)
        << (outcome.tookOver ? " (taken over)" : "") << "; configuration file "
        << outcome.configFile << (outcome.newEntry ? " (new entry)" : "");
    // The old name is shown only when an existing entry got a different one; a new entry has no
    // earlier name to show.
    if (!outcome.newEntry && outcome.previousEntry != outcome.configFile) {
        out << " (was " << outcome.previousEntry
            << (outcome.replacedEntry ? ", which named no usable file)" : ")");
    }
    out << "\n";
}

// The path both card subcommands share. setUp is called once, before doCard returns, as
// setUp(registry, ui, request), and must return a Result holding a CardOutcome; being a template
// parameter, it can be a lambda that captures its own edition's hardware choice.
template <class SetUp>
int doCard(const CardOptions &options, std::ostream &out, std::ostream &err, SetUp setUp) {
    // Done before the registry object is made, so a malformed --set is refused without it.
    auto request = options.request();
    if (!request) {
        return refused(err, request.error());
    }
    platform::Registry registry;
    // Message boxes go to err, which leaves out with just the report line for a script to read.
    ui::HeadlessUi ui(err);
    auto outcome = setUp(registry, ui, *request);
    if (!outcome) {
        return refused(err, outcome.error());
    }
    reportCard(out, options.card, *outcome);
    return 0;
}

// A service that is registered already counts as success, so repeating the command gives 0 again.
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
        // Leaves the switch for status 1 and adds no text here; a message can only come through
        // ui, which writes to err.
        case settings::ServiceRegistration::Failed:
            break;
    }
    return kExitRefused;
}

// Kept as texts so that parseNumber, not CLI11, decides what a number is and the error can name
// the value in words.
struct IsaOptions {
    std::optional<std::string> port;
    std::optional<std::string> segment;
    std::optional<std::string> offset;
};

// Converts the three texts into an IsaChoice, stopping at the first that is not a number, and
// leaves the rest to doCard. Whether a value is on the edition's lists is not checked here.
int doIsa(const CardOptions &options, const IsaOptions &isa, std::ostream &out,
          std::ostream &err) {
    IsaChoice choice;
    // The tuples hold references, so assigning to target in the loop fills choice directly,
    // although the array itself is const.
    const std::tuple<const char *, const std::optional<std::string> &, std::optional<uint32_t> &>
        values[] = {{"I/O port", isa.port, choice.ioPort},
                    {"window segment", isa.segment, choice.windowSegment},
                    {"window offset", isa.offset, choice.windowOffset}};
    for (const auto &[what, text, target] : values) {
        auto value = numberOption(what, text);
        if (!value) {
            return refused(err, value.error());
        }
        target = *value;
    }
    // Passing an IsaChoice selects the setUpIsaCard overload that fills omitted values from the
    // stored ones, not the one that takes a complete selection.
    return doCard(options, out, err,
                  [&](platform::Registry &registry, ui::UiPort &ui, const CardRequest &request) {
                      return setUpIsaCard(registry, ui, request, choice);
                  });
}

// The bus and slot were already converted by CLI11, so text that is not a number is a usage error
// here, unlike for the ISA options.
int doT440(const CardOptions &options, const T440Choice &choice, std::ostream &out,
           std::ostream &err) {
    return doCard(options, out, err,
                  [&](platform::Registry &registry, ui::UiPort &ui, const CardRequest &request) {
                      return setUpT440Card(registry, ui, request, choice);
                  });
}

}  // namespace

// Declares all subcommands, parses once and then dispatches on the one that was parsed. It returns
// the exit status instead of ending the process, so it can be called repeatedly in-process.
int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err) {
    CLI::App app{
        "Writes what the configurator writes for the KOVA cards: the driver service's "
        "registration, the card values in the registry, kova.ini and each card's "
        "configuration file (all under KOVA_ROOT).",
        "kovasetup"};
    app.set_version_flag("--version", std::string("kovasetup ") + kova::kVersion);
    // Exactly one subcommand must be given. The dispatch below relies on this, since show is
    // reached by elimination.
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
    // A timeout of 0 or above the upper bound fails the parse and never reaches writeDirectories.
    directoriesSub
        ->add_option("--timeout", directories.timeoutSeconds,
                     "Seconds the library waits for the firmware to take a command")
        ->check(CLI::Range(1u, 4294967u));

    // Hardware options left out keep the card's stored values; a new card gets the defaults.
    CardOptions isaOptions;
    IsaOptions isa;
    CLI::App *isaSub = app.add_subcommand("isa", "Configure an ISA card (T310, T320, T380)");
    isaOptions.addTo(isaSub);
    isaSub->add_option("--io-port", isa.port, "Base I/O port (new card: 0x360)");
    isaSub->add_option("--window-segment", isa.segment, "Memory window segment (new card: 0xD000)");
    isaSub->add_option("--window-offset", isa.offset, "Memory window offset (new card: 0x0000)");

    CardOptions t440Options;
    T440Choice t440;
    // Held apart from t440.cpu, which wants a number; when the option is absent both stay empty
    // and the stored CPU is kept.
    std::optional<std::string> cpu;
    CLI::App *t440Sub = app.add_subcommand("t440", "Configure one CPU of a T440 card");
    t440Options.addTo(t440Sub);
    t440Sub->add_option("--bus", t440.bus, "PCI bus number (required for a new card)");
    t440Sub->add_option("--slot", t440.slot, "PCI slot (device) number (required for a new card)");
    t440Sub->add_option("--cpu", cpu, "The CPU this logical card drives (new card: A)")
        ->check(CLI::IsMember({"A", "B", "a", "b"}));

    unsigned showCard = 0;
    CLI::App *showSub = app.add_subcommand("show", "Print a card's configuration as text");
    showSub->add_option("CARD", showCard, "Logical card number")->required()->check(CLI::Range(0, 15));

    // --help and --version also leave the parse as exceptions. app.exit prints their text on out
    // and returns 0 for them; CLI11's various error codes are all folded into 2.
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
        // Printed whether or not the write succeeded, so on failure the warnings come before the
        // error.
        for (const std::string &warning : warnings) {
            err << "kovasetup: warning: " << warning << "\n";
        }
        return written ? 0 : refused(err, written.error());
    }
    if (isaSub->parsed()) {
        return doIsa(isaOptions, isa, out, err);
    }
    if (t440Sub->parsed()) {
        if (cpu) {
            // The IsMember check has let through only A, B, a and b, so what is not a B here is an
            // A.
            t440.cpu = (*cpu == "B" || *cpu == "b") ? 1u : 0u;
        }
        return doT440(t440Options, t440, out, err);
    }
    // Only show is left at this point.
    platform::Registry registry;
    auto text = configurationText(registry, showCard);
    if (!text) {
        return refused(err, text.error());
    }
    // Printed as returned, with no line end added.
    out << *text;
    return 0;
}

}  // namespace kova::kovasetup
