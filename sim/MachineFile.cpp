/*
 * Turns the text of a machine file into a checked MachineConfig, or into a single error. readIni()
 * splits the text into sections, and Parser hands each one to the method for its kind, which reads
 * the keys through a SectionReader. Checks within a section and against cards already read happen
 * at once; PCI bus numbers and line ends may depend on sections further down, so they wait until
 * the loop in parse() is done. The first complaint ends the parse, so a config comes back only
 * after the checks have passed. loadMachineFile() puts the reading from disk in front, with limits
 * on the kind and size of file.
 */
#include "sim/MachineFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "hw/MachineArena.h"
#include "platform/Text.h"
#include "sim/IniReader.h"
#include "sim/WindowEncoding.h"
#include "sim/tcp/TcpEndpoint.h"

namespace kova::sim {

namespace {

using platform::Error;
using platform::Result;
using platform::Status;

// Changes characters one for one, so the length stays the same; parse() relies on that when it
// cuts a name out of the original text at an offset found in the lower-case copy. The lambda takes
// unsigned char because tolower() is undefined for negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks has no first character to keep, and the subtraction below
    // would work on npos.
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Splits at commas and trims the items. Empty items are kept, so "a,,b" gives three and an empty
// text gives one; the callers then refuse the empty item as a bad name or number, which catches a
// stray comma.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // After the last comma, npos - start is still a huge count, which substr() cuts down to
        // the rest of the text.
        items.push_back(trimmed(text.substr(start, comma - start)));
        if (comma == std::string_view::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// A whole unsigned number, decimal or with a 0x prefix hexadecimal.
std::optional<uint64_t> parseNumber(std::string_view text) {
    int base = 10;
    // A bare "0x" is too short to count as a prefix and then fails as a decimal at the x. A
    // leading zero alone does not mean octal: "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Sixteen hexadecimal digits fill 64 bits exactly, so the loop needs no overflow test for base
    // 16.
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (base == 10 && value > (UINT64_MAX - static_cast<uint64_t>(digit)) / 10) {
            return std::nullopt;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value;
}

// Reads one section's entries, keeping each key's line, and complains about what it does
// not know or what comes twice.
class SectionReader {
  public:
    SectionReader(const IniSection &section, const std::string &fileName)
        : section_(section), fileName_(fileName) {}

    // Has to run before the lookups, which see only what it stored. Keys are stored in lower case,
    // so the names in known and those passed to the lookups must be lower case too, and "Slot"
    // after "slot" counts as given twice.
    Status collect(const std::set<std::string> &known) {
        for (const IniEntry &entry : section_.entries) {
            std::string key = lower(entry.key);
            if (known.count(key) == 0) {
                return fail(entry.line,
                            "unknown key \"" + platform::text::shortened(entry.key) + "\" in [" +
                                section_.name + "]");
            }
            if (values_.count(key) != 0) {
                return fail(entry.line,
                            "key \"" + entry.key + "\" given twice in [" + section_.name + "]");
            }
            // Points into the section's entries, so the section has to outlive the reader and must
            // not change meanwhile. The same holds for the file name, which is kept by reference.
            values_[key] = &entry;
        }
        return {};
    }

    bool has(const std::string &key) const { return values_.count(key) != 0; }
    const IniEntry *entry(const std::string &key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : it->second;
    }

    Error fail(int line, const std::string &reason) const {
        return Error{platform::winerror::kInvalidData,
                     fileName_ + ":" + std::to_string(line) + ": " + reason};
    }
    Error missing(const std::string &key) const {
        return fail(section_.line, "[" + section_.name + "] needs \"" + key + "\"");
    }
    // Blames the key's own line, or the section's heading line when the key is absent. The value
    // is shortened so that a very long one does not flood the message.
    Error bad(const std::string &key, const std::string &what) const {
        const IniEntry *e = entry(key);
        return fail(
            e != nullptr ? e->line : section_.line,
            "\"" + key + "\" " + what + ", found \"" +
                platform::text::shortened(e != nullptr ? e->value : "") + "\"");
    }

    // A number in [low, high]; def when absent and not required.
    Result<uint64_t> number(const std::string &key, uint64_t low, uint64_t high,
                            std::optional<uint64_t> def) const {
        const IniEntry *e = entry(key);
        if (e == nullptr) {
            if (!def) {
                return missing(key);
            }
            // The default is returned as it is, without the range test, so callers must pass one
            // that fits.
            return *def;
        }
        std::optional<uint64_t> value = parseNumber(e->value);
        if (!value || *value < low || *value > high) {
            // The longest text, with a 20-digit low and a 16-digit high, stays under 80
            // characters. The upper bound is printed in hexadecimal, as in "from 0 to 0xfffc".
            char range[80];
            std::snprintf(range, sizeof range, "must be a number from %llu to 0x%llx",
                          static_cast<unsigned long long>(low),
                          static_cast<unsigned long long>(high));
            return bad(key, range);
        }
        return *value;
    }

    const IniSection &section() const { return section_; }

  private:
    const IniSection &section_;
    const std::string &fileName_;
    std::map<std::string, const IniEntry *> values_;
};

// Assigns the value or returns the error from the enclosing function, which must therefore return
// a Status or a Result. The loop that runs once makes it a single statement, usable after an if
// without braces. For numbers, the range given to number() is the only bound on what reaches the
// target.
#define KOVA_TRY_ASSIGN(target, expr) \
    do {                              \
        auto result_ = (expr);        \
        if (!result_) {               \
            return result_.error();   \
        }                             \
        target = *result_;            \
    } while (0)

// Combines the listed names into a bit set, so "memory, control" gives kRangeMemory |
// kRangeControl and a repeated name changes nothing. A missing key means no bits, but an empty
// value is refused, since it splits into one empty item.
Result<unsigned> rangeBits(const SectionReader &reader, const std::string &key) {
    const IniEntry *e = reader.entry(key);
    if (e == nullptr) {
        return 0u;
    }
    unsigned bits = 0;
    for (const std::string &item : splitList(e->value)) {
        std::string name = lower(item);
        if (name == "memory") {
            bits |= kRangeMemory;
        } else if (name == "registers") {
            bits |= kRangeRegisters;
        } else if (name == "control") {
            bits |= kRangeControl;
        } else {
            return reader.bad(key, "must list memory, registers or control");
        }
    }
    return bits;
}

Result<ClockSpeed> clockSpeed(const SectionReader &reader) {
    const IniEntry *e = reader.entry("clock_mhz");
    if (e == nullptr) {
        return ClockSpeed{};
    }
    // The position in this table is what ClockSpeed holds, and clockText() looks up its own table
    // by the same index. The two must keep the same order and length, as must the loop bound
    // below.
    static constexpr double kSpeeds[] = {3.58, 5.0, 7.16, 8.0, 10.0, 16.0};
    char *end = nullptr;
    double mhz = std::strtod(e->value.c_str(), &end);
    // The whole value must be a number: end still at the start means no digits were read, and
    // anything left after it, as in "8MHz", is refused.
    if (end != e->value.c_str() && *end == '\0') {
        for (unsigned i = 0; i < 6; ++i) {
            // The tolerance allows for other spellings of a speed and for binary rounding: "7.159"
            // is 0.001 away from 7.16 and gives index 2, while "7.2" is 0.04 away and matches
            // nothing.
            if (std::fabs(mhz - kSpeeds[i]) < 0.005) {
                return ClockSpeed{i};
            }
        }
    }
    return reader.bad("clock_mhz", "must be one of 3.58, 5, 7.16, 8, 10, 16");
}

// Maps yes to true and no to false. Both must be passed in lower case, because the file's value is
// lowered before it is compared.
Result<bool> choice(const SectionReader &reader, const std::string &key, const char *yes,
                    const char *no, bool def) {
    const IniEntry *e = reader.entry(key);
    if (e == nullptr) {
        return def;
    }
    std::string value = lower(e->value);
    if (value == yes) {
        return true;
    }
    if (value == no) {
        return false;
    }
    return reader.bad(key, std::string("must be ") + yes + " or " + no);
}

// Reads a list of inclusive ranges, none ending above limit. "0x300-0x30F, 0x3F8" gives 0x300 to
// 0x30F and then 0x3F8 to 0x3F8, a single number being a range of one. The ranges stay in file
// order and are neither merged nor tested for overlap.
Result<std::vector<AddressRange>> ranges(const SectionReader &reader, const std::string &key,
                                         uint64_t limit) {
    std::vector<AddressRange> out;
    const IniEntry *e = reader.entry(key);
    if (e == nullptr) {
        return out;
    }
    for (const std::string &item : splitList(e->value)) {
        size_t dash = item.find('-');
        std::optional<uint64_t> first = parseNumber(trimmed(item.substr(0, dash)));
        std::optional<uint64_t> last =
            dash == std::string::npos ? first : parseNumber(trimmed(item.substr(dash + 1)));
        if (!first || !last || *first > *last || *last > limit) {
            return reader.bad(key, "must be a list of FIRST-LAST ranges");
        }
        out.push_back({*first, *last});
    }
    return out;
}

// Works through one file's sections and gathers the config. The maps beside config_ hold what the
// checks across sections need; lineSections_ points into the vector given to parse(), so it is of
// use only while that call runs.
class Parser {
  public:
    explicit Parser(const std::string &fileName) : fileName_(fileName) {}

    Result<MachineConfig> parse(const std::vector<IniSection> &sections);

  private:
    Status machine(SectionReader &reader);
    Status card(SectionReader &reader, const std::string &name);
    Status isaCard(SectionReader &reader, const std::string &name, CardModel model);
    Status t440Card(SectionReader &reader, const std::string &name);
    Status device(SectionReader &reader, const std::string &name);
    Status line(SectionReader &reader, const std::string &name);
    Status reserved(SectionReader &reader);
    Status checkLines();
    Status placePci(SectionReader &reader, uint32_t bus, uint32_t slot);

    const std::string &fileName_;
    MachineConfig config_;
    // PCI places taken so far, by bus and slot packed as in placePci(), with the section's name
    // and line for messages. T440 cards and plain devices share it, so they cannot take each
    // other's slots.
    std::map<uint64_t, std::pair<std::string, int>> pciSlots_;
    std::map<std::string, const IniSection *> lineSections_;
    std::map<std::string, CardModel> cardModels_;
    std::map<std::string, unsigned> cardCpus_;
};

Result<MachineConfig> Parser::parse(const std::vector<IniSection> &sections) {
    std::set<std::string> seen;
    for (const IniSection &section : sections) {
        std::string name = lower(section.name);
        SectionReader reader(section, fileName_);
        // Names are compared in lower case, so [Card.A] and [card.a] clash even though the name is
        // kept as written.
        if (!seen.insert(name).second) {
            return reader.fail(section.line, "section [" + platform::text::shortened(section.name) + "] given twice");
        }
        Status done;
        if (name == "machine") {
            done = machine(reader);
        } else if (name == "reserved") {
            done = reserved(reader);
        } else if (name.rfind("card.", 0) == 0 && name.size() > 5) {
            // The size test before this refuses a bare "card." with no name. The name is cut from
            // the original spelling, and line ends have to match that spelling, case included.
            done = card(reader, section.name.substr(5));
        } else if (name.rfind("device.", 0) == 0 && name.size() > 7) {
            done = device(reader, section.name.substr(7));
        } else if (name.rfind("line.", 0) == 0 && name.size() > 5) {
            done = line(reader, section.name.substr(5));
        } else {
            return reader.fail(section.line, "unknown section [" + platform::text::shortened(section.name) +
                                                 "] (expected [machine], [reserved], [card.NAME], "
                                                 "[device.NAME] or [line.NAME])");
        }
        if (!done) {
            return done.error();
        }
    }
    // Runs after the loop because [machine], which sets the number of buses, may stand below the
    // cards. Shifting undoes the packing of placePci(): key 0x205 is bus 2, slot 5, and needs at
    // least three buses.
    for (const auto &[key, place] : pciSlots_) {
        uint32_t bus = static_cast<uint32_t>(key >> 8);
        if (bus >= config_.pciBuses) {
            return Error{platform::winerror::kInvalidData,
                         fileName_ + ":" + std::to_string(place.second) + ": [" + place.first +
                             "] sits on PCI bus " + std::to_string(bus) + " but the machine has " +
                             std::to_string(config_.pciBuses) + " (pci_buses)"};
        }
    }
    if (Status lines = checkLines(); !lines) {
        return lines.error();
    }
    return config_;
}

Status Parser::machine(SectionReader &reader) {
    if (Status ok = reader.collect({"pci_buses", "pci_bus_offset"}); !ok) {
        return ok;
    }
    KOVA_TRY_ASSIGN(config_.pciBuses, reader.number("pci_buses", 0, 256, 1));
    KOVA_TRY_ASSIGN(config_.pciBusOffset, reader.number("pci_bus_offset", 0, 0xFFFF00000000ULL, 0));
    return {};
}

Status Parser::card(SectionReader &reader, const std::string &name) {
    // Takes the keys of both card families, since the model is not known yet; isaCard() and
    // t440Card() then refuse those of the other family.
    if (Status ok =
            reader.collect({"model", "io_port", "window", "clock_mhz", "serial_chip", "fail_map",
                            "bus", "slot", "cpus", "memtest_fail_at", "fail_translate"});
        !ok) {
        return ok;
    }
    const IniEntry *model = reader.entry("model");
    if (model == nullptr) {
        return reader.missing("model");
    }
    static const std::pair<const char *, CardModel> kModels[] = {{"T310A", CardModel::T310A},
                                                                 {"T310E", CardModel::T310E},
                                                                 {"T320", CardModel::T320},
                                                                 {"T380", CardModel::T380},
                                                                 {"T440", CardModel::T440}};
    for (const auto &[text, value] : kModels) {
        if (lower(model->value) == lower(text)) {
            // Noted for checkLines(), which has to know whether an end may name a CPU.
            cardModels_[name] = value;
            return value == CardModel::T440 ? t440Card(reader, name) : isaCard(reader, name, value);
        }
    }
    return reader.bad("model", "must be T310A, T310E, T320, T380 or T440");
}

Status Parser::isaCard(SectionReader &reader, const std::string &name, CardModel model) {
    for (const char *key : {"bus", "slot", "cpus", "memtest_fail_at", "fail_translate"}) {
        if (const IniEntry *e = reader.entry(key)) {
            return reader.fail(e->line, std::string("\"") + key + "\" applies to a T440 card only");
        }
    }
    if (config_.isaCards.size() >= hw::kMaxIsaCards) {
        return reader.fail(reader.section().line, "a machine holds at most 32 ISA cards");
    }
    IsaCardConfig card;
    card.name = name;
    card.model = model;
    // A card takes four ports, so 0xFFFC is the last base whose ports still end at 0xFFFF.
    KOVA_TRY_ASSIGN(card.ioPort, reader.number("io_port", 0, 0xFFFC, std::nullopt));
    KOVA_TRY_ASSIGN(card.window, reader.number("window", 0, 0xFFFFF, std::nullopt));
    if (!validWindowAddress(card.window)) {
        return reader.bad("window",
                          "must be on an 8 KB boundary in 0xA0000-0xAFFFF, "
                          "0xC0000-0xEFFFF");
    }
    KOVA_TRY_ASSIGN(card.clock, clockSpeed(reader));
    KOVA_TRY_ASSIGN(card.serialChipOk, choice(reader, "serial_chip", "ok", "wrong", true));
    // The same key is a plain yes or no here, but a list of ranges on a T440 card.
    KOVA_TRY_ASSIGN(card.failMap, choice(reader, "fail_map", "yes", "no", false));
    for (const IsaCardConfig &other : config_.isaCards) {
        // Two blocks of four ports overlap when each starts before the other ends. Bases 0x360 and
        // 0x362 clash, as 0x362 is below 0x364; bases 0x360 and 0x364 just touch and are allowed.
        if (card.ioPort < other.ioPort + 4 && other.ioPort < card.ioPort + 4) {
            return reader.bad("io_port", "overlaps the ports of [card." + other.name + "]");
        }
        if (card.window == other.window) {
            return reader.bad("window", "is the window of [card." + other.name + "]");
        }
    }
    config_.isaCards.push_back(card);
    return {};
}

Status Parser::placePci(SectionReader &reader, uint32_t bus, uint32_t slot) {
    // Slots go up to 31 and so fit the low eight bits, which gives each bus and slot pair its own
    // key.
    uint64_t key = (uint64_t{bus} << 8) | slot;
    auto [it, fresh] =
        pciSlots_.emplace(key, std::make_pair(reader.section().name, reader.section().line));
    // emplace() leaves an existing entry alone, so the iterator still names the section that took
    // the slot first.
    if (!fresh) {
        return reader.bad("slot", "is taken by [" + it->second.first + "] on the same bus");
    }
    return {};
}

Status Parser::t440Card(SectionReader &reader, const std::string &name) {
    for (const char *key : {"io_port", "window", "clock_mhz", "serial_chip"}) {
        if (const IniEntry *e = reader.entry(key)) {
            return reader.fail(e->line, std::string("\"") + key + "\" applies to an ISA card only");
        }
    }
    T440Config card;
    card.name = name;
    KOVA_TRY_ASSIGN(card.bus, reader.number("bus", 0, 255, std::nullopt));
    KOVA_TRY_ASSIGN(card.slot, reader.number("slot", 0, 31, std::nullopt));
    KOVA_TRY_ASSIGN(card.cpus, reader.number("cpus", 1, 2, 2));
    // The field is written only when the key is there, so the default passed to number() just
    // below does not come into play.
    if (reader.has("memtest_fail_at")) {
        uint64_t at = 0;
        KOVA_TRY_ASSIGN(at, reader.number("memtest_fail_at", 0, hw::kT440MemorySize - 1, 0));
        card.memtestFailAt = static_cast<uint32_t>(at);
    }
    KOVA_TRY_ASSIGN(card.failTranslate, rangeBits(reader, "fail_translate"));
    KOVA_TRY_ASSIGN(card.failMap, rangeBits(reader, "fail_map"));
    // Adds this card's CPUs to those of the cards already read, since the limit is on the
    // machine's total and not on the number of cards.
    unsigned cpus = card.cpus;
    for (const T440Config &other : config_.t440Cards) {
        cpus += other.cpus;
    }
    if (cpus > hw::kMaxT440Cpus) {
        return reader.fail(reader.section().line, "a machine holds at most 32 T440 CPUs");
    }
    if (Status placed = placePci(reader, card.bus, card.slot); !placed) {
        return placed;
    }
    cardCpus_[name] = card.cpus;
    config_.t440Cards.push_back(card);
    return {};
}

Status Parser::device(SectionReader &reader, const std::string &name) {
    if (Status ok = reader.collect({"bus", "slot", "vendor", "device"}); !ok) {
        return ok;
    }
    PciDeviceConfig device;
    device.name = name;
    KOVA_TRY_ASSIGN(device.bus, reader.number("bus", 0, 255, std::nullopt));
    KOVA_TRY_ASSIGN(device.slot, reader.number("slot", 0, 31, std::nullopt));
    // 0xFFFF is left out because on PCI that vendor ID reads as an empty slot.
    KOVA_TRY_ASSIGN(device.vendor, reader.number("vendor", 0, 0xFFFE, std::nullopt));
    KOVA_TRY_ASSIGN(device.device, reader.number("device", 0, 0xFFFF, std::nullopt));
    if (Status placed = placePci(reader, device.bus, device.slot); !placed) {
        return placed;
    }
    config_.devices.push_back(device);
    return {};
}

// The keys of a [line.NAME] section.
const std::set<std::string> kLineKeys = {"ends", "clock_bps", "error_rate", "tcp_code", "capture"};

// Checks what the section can answer by itself. The ends are just split here, since the cards they
// name may stand further down; checkLines() judges them later.
Status Parser::line(SectionReader &reader, const std::string &name) {
    if (Status ok = reader.collect(kLineKeys); !ok) {
        return ok;
    }
    LineConfig line;
    line.name = name;
    const IniEntry *ends = reader.entry("ends");
    if (ends == nullptr) {
        return reader.missing("ends");
    }
    line.ends = splitList(ends->value);
    KOVA_TRY_ASSIGN(line.clockBps, reader.number("clock_bps", 50, 10000000, 9600));
    if (const IniEntry *rate = reader.entry("error_rate")) {
        char *end = nullptr;
        line.errorRate = std::strtod(rate->value.c_str(), &end);
        // strtod() also accepts "nan", which fails every comparison, so the lower bound is written
        // negated to refuse it. Infinity falls to the upper bound.
        if (end == rate->value.c_str() || *end != '\0' || !(line.errorRate >= 0.0) ||
            line.errorRate > 1.0) {
            return reader.bad("error_rate", "must be a probability from 0 to 1");
        }
    }
    if (const IniEntry *code = reader.entry("tcp_code")) {
        using platform::text::equalsIgnoreCase;
        if (!equalsIgnoreCase(code->value, "EBCDIC") && !equalsIgnoreCase(code->value, "ASCII")) {
            return reader.bad("tcp_code", "must be EBCDIC or ASCII");
        }
        line.tcpAscii = equalsIgnoreCase(code->value, "ASCII");
    }
    if (const IniEntry *capture = reader.entry("capture")) {
        if (capture->value.empty()) {
            return reader.bad("capture", "must name a file");
        }
        line.capture = capture->value;
    }
    // Kept so that checkLines() can read the section again and report the line where "ends"
    // stands.
    lineSections_[name] = &reader.section();
    config_.lines.push_back(line);
    return {};
}

// Line ends are checked once every card is known, wherever the sections stand.
Status Parser::checkLines() {
    // Shared by the lines of the whole machine, so a card's port can belong to one line only, and
    // once.
    std::set<std::string> used;
    for (const LineConfig &line : config_.lines) {
        SectionReader reader(*lineSections_[line.name], fileName_);
        // Fills the new reader so that bad() finds the line of "ends". The result can be ignored
        // because line() already collected this section with the same keys.
        Status read = reader.collect(kLineKeys);
        (void)read;
        if (line.ends.size() < 2) {
            return reader.bad("ends", "must name at least two card ends");
        }
        unsigned tcpEnds = 0;
        for (const std::string &end : line.ends) {
            if (tcp::looksLikeTcpEnd(end)) {
                tcp::ParsedEndpoint parsed = tcp::parseTcpEndpoint(end);
                if (!parsed.endpoint) {
                    return reader.bad("ends", "names \"" + end + "\", which " + parsed.error);
                }
                if (++tcpEnds > 1) {
                    return reader.bad("ends", "may hold one TCP end only");
                }
                // A TCP end is no port of this machine, so it skips the card lookup and the test
                // for ports used twice.
                continue;
            }
            size_t dot = end.find('.');
            std::string card = end.substr(0, dot);
            auto model = cardModels_.find(card);
            if (model == cardModels_.end()) {
                return reader.bad("ends",
                                  "names \"" + end + "\", which is no card of this machine");
            }
            if (model->second == CardModel::T440) {
                // An end without a dot gives an empty CPU name, which is refused: a T440 card must
                // be named with its CPU, in capitals. "x.B" passes when card x has two CPUs; with
                // cpus = 1 the message offers x.A alone.
                std::string cpu = dot == std::string::npos ? "" : end.substr(dot + 1);
                if (cpu != "A" && !(cpu == "B" && cardCpus_[card] == 2)) {
                    return reader.bad("ends",
                                      "must name a T440 CPU as " + card + ".A" +
                                          (cardCpus_[card] == 2 ? " or " + card + ".B" : ""));
                }
            } else if (dot != std::string::npos) {
                return reader.bad("ends",
                                  "names \"" + end + "\", but an ISA card has one line port");
            }
            if (!used.insert(end).second) {
                return reader.bad("ends", "uses the line port \"" + end + "\" twice");
            }
        }
        if (tcpEnds == line.ends.size()) {
            return reader.bad("ends", "must name a card end beside its TCP end");
        }
    }
    return {};
}

Status Parser::reserved(SectionReader &reader) {
    if (Status ok = reader.collect({"ports", "memory"}); !ok) {
        return ok;
    }
    // Port ranges stop at the 16-bit limit of the I/O space, while memory ranges may reach the top
    // of 64 bits.
    KOVA_TRY_ASSIGN(config_.reservedPorts, ranges(reader, "ports", 0xFFFF));
    KOVA_TRY_ASSIGN(config_.reservedMemory, ranges(reader, "memory", UINT64_MAX));
    return {};
}

}  // namespace

const char *modelName(CardModel model) {
    switch (model) {
        case CardModel::T310A:
            return "T310A";
        case CardModel::T310E:
            return "T310E";
        case CardModel::T320:
            return "T320";
        case CardModel::T380:
            return "T380";
        case CardModel::T440:
            return "T440";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return "?";
}

const char *clockText(ClockSpeed speed) {
    static const char *const kTexts[] = {"3.58", "5.00", "7.16", "8.00", "10.00", "16.00"};
    // The index is tested first, so a ClockSpeed that did not come from clockSpeed() cannot read
    // past the table.
    return speed.index < 6 ? kTexts[speed.index] : "?";
}

Result<MachineConfig> parseMachineFile(std::string_view text, const std::string &fileName) {
    Result<std::vector<IniSection>> sections = readIni(text, fileName);
    if (!sections) {
        return sections.error();
    }
    // The parser keeps a reference to fileName and pointers into the sections; both outlive this
    // call, and the config is returned by value.
    return Parser(fileName).parse(*sections);
}

Result<MachineConfig> loadMachineFile(const std::filesystem::path &path) {
    auto refuse = [&](uint32_t code, const std::string &why) {
        return Error{code, path.string() + ": " + why};
    };
    // Not blocking on open: a FIFO or device in the file's place is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return refuse(platform::winErrorFromErrno(errno),
                      std::string("cannot read the machine file: ") + std::strerror(errno));
    }
    struct stat info{};
    // Asks the open descriptor and not the path, so the file tested is the one that is read even
    // if the name is replaced in between. From here on, each return has to close fd itself.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(platform::winerror::kInvalidData, "the machine file is not a regular file");
    }
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read() before any data came; that is not the end of the file, so
        // the read is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
        // Tested after each block, so at most one buffer of 16384 bytes is held beyond the limit.
        // A file of exactly kMaxMachineFileBytes is still accepted.
        if (text.size() > kMaxMachineFileBytes) {
            ::close(fd);
            return refuse(platform::winerror::kInvalidData,
                          "the machine file is larger than " +
                              std::to_string(kMaxMachineFileBytes) + " bytes");
        }
    }
    ::close(fd);
    return parseMachineFile(text, path.string());
}

}  // namespace kova::sim
