/*
 * Carries out the kovareg command line: it stores, prints, lists and deletes values of the
 * registry hive. The run function parses the arguments into one Arguments object and passes it to
 * the function of the chosen subcommand, which strips the root name from the key and calls the
 * registry. Results go to out and messages to err. The exit code is 0 on success, 1 when the
 * registry refuses and 2 when the arguments are wrong. Data is parsed before the registry is
 * opened, so bad input changes nothing.
 */
#include "tools/kovareg/KovaregCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "kova/Version.h"
#include "platform/RegistryHive.h"
#include "platform/Text.h"

namespace kova::kovareg {

using platform::Error;
using platform::RegData;
using platform::Registry;
using platform::Result;
using platform::Status;

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Returns -1 for anything that is not a hexadecimal digit. A caller that wants decimal has to
// compare the result with its base, as parseDword does.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = platform::text::lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string hexBytes(const std::vector<uint8_t> &bytes) {
    std::string text;
    // Room for the space, two digits and the closing zero. The first byte gets no space, and an
    // empty list gives an empty text.
    char buffer[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += buffer;
    }
    return text;
}

// A text on one line: control characters as escapes.
std::string oneLine(const std::string &text) {
    std::string shown;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters. As unsigned values they go through unchanged, so UTF-8 text stays readable.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            shown += buffer;
        } else {
            shown += c;
        }
    }
    return shown;
}

const char *typeName(const RegData &data) {
    switch (platform::regTypeOf(data)) {
        case platform::RegType::Dword:
            return "REG_DWORD";
        case platform::RegType::Sz:
            return "REG_SZ";
        // Any type other than the two above is shown as REG_BINARY, in line with formatData, which
        // prints the rest as bytes.
        default:
            return "REG_BINARY";
    }
}

// Prints the message and returns the exit code, so that a caller can leave with one return
// statement. The usage function works in the same way.
int refused(std::ostream &err, const std::string &what, const Error &error) {
    err << "kovareg: " << what << ": " << error.message << " (error " << error.code << ")\n";
    return kExitRefused;
}

int usage(std::ostream &err, const std::string &message) {
    err << "kovareg: " << message << "\n";
    return kExitUsage;
}

// The options of all subcommands write into this one object, so a field the chosen subcommand does
// not have keeps its default. nameGiven is filled in by run after parsing; it tells a missing NAME
// from an empty one.
struct Arguments {
    std::string key;
    std::string name;
    std::string type;
    std::string data;
    bool recursive = false;
    bool nameGiven = false;
};

int doSet(const Arguments &a, std::ostream &err) {
    RegData data;
    // TYPE is accepted in any letter case. The text of an sz value is stored as typed, with no
    // check.
    std::string type = platform::text::toLowerAscii(a.type);
    if (type == "dword") {
        auto dword = parseDword(a.data);
        if (!dword) {
            return usage(err, dword.error().message);
        }
        data = *dword;
    } else if (type == "binary") {
        auto bytes = parseBinary(a.data);
        if (!bytes) {
            return usage(err, bytes.error().message);
        }
        data = std::move(*bytes);
    } else if (type == "sz") {
        data = a.data;
    } else {
        return usage(err, "unknown TYPE \"" + platform::text::shortened(a.type) + "\" (dword, sz or binary)");
    }
    Registry registry;
    std::string key = keyBelowMachine(a.key);
    if (Status s = registry.writeValue(key, a.name, data); !s) {
        return refused(err, "cannot set " + a.name + " in " + key, s.error());
    }
    return 0;
}

int doGet(const Arguments &a, std::ostream &out, std::ostream &err) {
    Registry registry;
    std::string key = keyBelowMachine(a.key);
    auto data = registry.readValue(key, a.name);
    if (!data) {
        return refused(err, "cannot read " + a.name + " in " + key, data.error());
    }
    // A text is printed unchanged, with its line breaks, so that the output is exactly the stored
    // data. The list command escapes them instead.
    out << formatData(*data) << "\n";
    return 0;
}

int doList(const Arguments &a, std::ostream &out, std::ostream &err) {
    Registry registry;
    std::string key = keyBelowMachine(a.key);
    // The hive is loaded once and asked twice, so subkeys and values come from the same state.
    // Both answers are checked before the first line is printed, and a failure leaves out empty.
    auto hive = registry.load();
    if (!hive) {
        return refused(err, "cannot list " + key, hive.error());
    }
    auto subkeys = hive->subkeys(key);
    auto values = hive->values(key);
    if (!subkeys) {
        return refused(err, "cannot list " + key, subkeys.error());
    }
    if (!values) {
        return refused(err, "cannot list " + key, values.error());
    }
    for (const std::string &sub : *subkeys) {
        // The backslash at the end tells a subkey from a value in the listing.
        out << sub << "\\\n";
    }
    for (const platform::RegValue &value : *values) {
        // Texts are escaped here so that each value keeps to a single row.
        std::string shown = std::holds_alternative<std::string>(value.data)
                                ? oneLine(std::get<std::string>(value.data))
                                : formatData(value.data);
        out << value.name << "    " << typeName(value.data) << "    " << shown << "\n";
    }
    return 0;
}

// With a NAME only that value goes. Without one the key goes, and its subkeys with it only when
// --recursive is given.
int doDelete(const Arguments &a, std::ostream &err) {
    Registry registry;
    std::string key = keyBelowMachine(a.key);
    if (a.nameGiven) {
        // The two together are refused as a usage error, before anything is deleted.
        if (a.recursive) {
            return usage(err, "--recursive deletes keys; it cannot go with a value NAME");
        }
        if (Status s = registry.deleteValue(key, a.name); !s) {
            return refused(err, "cannot delete " + a.name + " in " + key, s.error());
        }
        return 0;
    }
    Status s = a.recursive ? registry.deleteTree(key) : registry.deleteKey(key);
    if (!s) {
        // The hint is added only when the key really has subkeys. Access can be denied for other
        // reasons, and --recursive would then be the wrong advice. If the subkeys cannot be read,
        // the plain error is shown.
        if (!a.recursive && s.error().code == platform::winerror::kAccessDenied &&
            registry.subkeys(key) && !registry.subkeys(key)->empty()) {
            // A copy, so that the message can be extended while the code stays the same.
            Error error = s.error();
            error.message += "; add --recursive to delete it with its subkeys";
            return refused(err, "cannot delete " + key, error);
        }
        return refused(err, "cannot delete " + key, s.error());
    }
    return 0;
}

}  // namespace

// Takes decimal digits, or hexadecimal ones after 0x: "0x1F" gives 1 * 16 + 15 = 31. Signs, spaces
// and an unprefixed "1f" are errors.
Result<uint32_t> parseDword(std::string_view text) {
    std::string_view digits = text;
    unsigned base = 10;
    // The prefix counts only with something behind it. A bare "0x" is read as decimal and fails at
    // the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        return Error{platform::winerror::kInvalidParameter,
                     "dword DATA \"" + platform::text::shortened(text) + "\" is not a number"};
    }
    uint64_t value = 0;
    for (char c : digits) {
        int digit = hexDigit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return Error{platform::winerror::kInvalidParameter,
                         "dword DATA \"" + platform::text::shortened(text) +
                             "\" is not a decimal or 0x-prefixed hexadecimal number"};
        }
        value = value * base + static_cast<unsigned>(digit);
        // Checked after every digit. The value is at most 0xFFFFFFFF before the next step, and
        // sixteen times that plus 15 fits easily in 64 bits, so a long input cannot wrap round to
        // a small number.
        if (value > 0xFFFFFFFFu) {
            return Error{
                platform::winerror::kInvalidParameter,
                "dword DATA \"" + platform::text::shortened(text) + "\" is out of range (0 to 4294967295)"};
        }
    }
    return static_cast<uint32_t>(value);
}

// Spaces separate groups, and each group must have an even number of digits: "01 02 ff" and
// "0102ff" both give three bytes, while "1 02" is an error. An empty text, or one of spaces only,
// gives an empty value.
Result<std::vector<uint8_t>> parseBinary(std::string_view text) {
    std::vector<uint8_t> bytes;
    auto bad = [&](const std::string &why) {
        return Error{platform::winerror::kInvalidParameter,
                     "binary DATA \"" + platform::text::shortened(text) + "\" " + why +
                         " (hexadecimal bytes such as \"01 02 ff\" or \"0102ff\")"};
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        // When no space follows, end is npos and the group runs to the end of the text.
        std::string_view group = text.substr(i, end == std::string_view::npos ? end : end - i);
        if (group.size() % 2 != 0) {
            return bad("has a group with an odd number of digits");
        }
        for (size_t j = 0; j < group.size(); j += 2) {
            int high = hexDigit(group[j]);
            int low = hexDigit(group[j + 1]);
            if (high < 0 || low < 0) {
                return bad("holds a character that is not a hexadecimal digit");
            }
            bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        }
        // Moves to the space behind the group or to the end of the text. A group holds at least
        // one character, so the loop always advances.
        i += group.size();
    }
    return bytes;
}

// Removes the root name in either spelling and any letter case: "hklm\Software" becomes
// "Software", and "HKLM" alone becomes the empty path. The name must be followed by a backslash or
// by nothing, so a key called "HKLMX" is left as it is.
std::string keyBelowMachine(std::string_view key) {
    for (std::string_view prefix : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        if (key.size() >= prefix.size() &&
            platform::text::equalsIgnoreCase(key.substr(0, prefix.size()), prefix)) {
            std::string_view rest = key.substr(prefix.size());
            if (rest.empty()) {
                return {};
            }
            if (rest.front() == '\\') {
                return std::string(rest.substr(1));
            }
        }
    }
    return std::string(key);
}

std::string formatData(const RegData &data) {
    if (const auto *dword = std::get_if<uint32_t>(&data)) {
        // The longest result, "0xffffffff (4294967295)", takes 23 characters and the closing zero.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%08x (%u)", *dword, *dword);
        return buffer;
    }
    if (const auto *text = std::get_if<std::string>(&data)) {
        return *text;
    }
    // Whatever is neither number nor text has to be a byte vector, as std::get throws otherwise. A
    // further type in RegData would need its own branch above.
    return hexBytes(std::get<std::vector<uint8_t>>(data));
}

int run(int argc, const char *const *argv, std::ostream &out, std::ostream &err) {
    CLI::App app{
        "Sets, reads, lists and deletes values of the KOVA registry hive "
        "(HKEY_LOCAL_MACHINE) under KOVA_ROOT.",
        "kovareg"};
    app.set_version_flag("--version", std::string("kovareg ") + kova::kVersion);
    // Exactly one subcommand is required. The checks after parsing depend on this: when it is not
    // set, get or list, it must be delete.
    app.require_subcommand(1);
    Arguments a;

    CLI::App *set = app.add_subcommand("set", "Store a value, creating the key as needed");
    set->add_option("KEY", a.key, "Key path below HKEY_LOCAL_MACHINE")->required();
    set->add_option("NAME", a.name, "Value name")->required();
    set->add_option("TYPE", a.type, "dword, sz or binary")->required();
    set->add_option("DATA", a.data,
                    "dword: decimal or 0x hex; sz: text; binary: hex bytes (\"01 02 ff\")")
        ->required();

    CLI::App *get = app.add_subcommand("get", "Print a value's data");
    get->add_option("KEY", a.key, "Key path below HKEY_LOCAL_MACHINE")->required();
    get->add_option("NAME", a.name, "Value name")->required();

    CLI::App *list = app.add_subcommand("list", "Print a key's subkeys and values");
    list->add_option("KEY", a.key, "Key path below HKEY_LOCAL_MACHINE")->required();

    CLI::App *del = app.add_subcommand("delete", "Delete a value, or a key when no NAME is given");
    del->add_option("KEY", a.key, "Key path below HKEY_LOCAL_MACHINE")->required();
    // NAME is optional here, and the pointer is kept so that run can ask afterwards whether it was
    // given.
    CLI::Option *deleteName = del->add_option("NAME", a.name, "Value name");
    del->add_flag("-r,--recursive", a.recursive, "Delete the key with all its subkeys");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help and version requests also arrive as exceptions. For them exit prints the text and
        // returns 0; the library's various codes for real errors all become the one usage code.
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : kExitUsage;
    }

    if (set->parsed()) {
        return doSet(a, err);
    }
    if (get->parsed()) {
        return doGet(a, out, err);
    }
    if (list->parsed()) {
        return doList(a, out, err);
    }
    a.nameGiven = deleteName->count() > 0;
    return doDelete(a, err);
}

}  // namespace kova::kovareg
