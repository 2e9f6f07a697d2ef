// The registry hive file, var/lib/kova/registry, is a text file of lines ended by "\n":
//
//   KOVA-REGISTRY 1
//   [SYSTEM]
//   [SYSTEM\CurrentControlSet]
//   [SYSTEM\CurrentControlSet\Services]
//   [SYSTEM\CurrentControlSet\Services\KOVA]
//   "ErrorControl"=dword:00000001
//   "ImagePath"=sz:"\\SystemRoot\\System32\\drivers\\kova.SYS"
//   "Pattern"=binary:01 02 ff
//   END
//
// - The first line is exactly "KOVA-REGISTRY 1": the format's name and its version.
// - A key line is the key's full path below HKEY_LOCAL_MACHINE between "[" and the last "]"
//   of the line, with the spelling its levels were created with. Keys missing above it are
//   created (the writer lists every key, parents first, in creation order). A key may be
//   listed only once.
// - A value line belongs to the key line above it: the value's name in double quotes, "=",
//   the type, ":" and the data:
//     dword:  exactly eight hexadecimal digits ("dword:00000360");
//     sz:     the text in double quotes ("sz:\"text\"");
//     binary: the bytes as two hexadecimal digits each, separated by one blank; nothing
//             for no bytes ("binary:" or "binary:01 02 ff").
//   Inside double quotes a backslash starts an escape: \\ \" \n \r \t, or \xHH for any other
//   byte below 0x20 and 0x7F. Bytes from 0x80 up stand as they are. A name appears once per
//   key.
// - Lines starting with ";" and empty lines are comments, for a person who edits the file;
//   the writer writes none.
// - The last line is "END". A file without it was cut short and is refused, as is anything
//   after it.
//
// The reader accepts nothing else: an unknown line, type or escape makes the whole file
// corrupt (kRegistryCorrupt), and the message names the file and the line, so a person can
// mend it by hand. Nothing of a corrupt file is ever used.
#include "platform/RegistryHiveFormat.h"

#include <cstdint>
#include <set>

#include "platform/Text.h"

namespace kova::platform::hiveformat {

namespace {

using Key = RegistryHive::Key;

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexByte(std::string &out, uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

void appendQuoted(std::string &out, std::string_view text) {
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    appendHexByte(out, byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendValue(std::string &out, const RegValue &value) {
    appendQuoted(out, value.name);
    out += '=';
    if (const auto *dword = std::get_if<uint32_t>(&value.data)) {
        out += "dword:";
        for (int shift = 24; shift >= 0; shift -= 8) {
            appendHexByte(out, static_cast<uint8_t>(*dword >> shift));
        }
    } else if (const auto *sz = std::get_if<std::string>(&value.data)) {
        out += "sz:";
        appendQuoted(out, *sz);
    } else {
        const auto &bytes = std::get<std::vector<uint8_t>>(value.data);
        out += "binary:";
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            appendHexByte(out, bytes[i]);
        }
    }
    out += '\n';
}

void appendKey(std::string &out, const Key &key, const std::string &path) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegValue &value : key.values) {
        appendValue(out, value);
    }
    for (const Key &sub : key.subkeys) {
        appendKey(out, sub, path + "\\" + sub.name);
    }
}

// Reads one line of the file; every fault is reported with the line's number.
class Reader {
  public:
    Reader(const std::string &fileName) : fileName_(fileName) {}

    Error fault(size_t line, const std::string &what) const {
        return Error{winerror::kRegistryCorrupt, "registry hive " + fileName_ +
                                                     " is damaged at line " + std::to_string(line) +
                                                     ": " + what};
    }

    // A quoted text at the start of rest; on success rest is left after the closing quote.
    Result<std::string> quoted(std::string_view &rest, size_t line) const {
        if (rest.empty() || rest.front() != '"') {
            return fault(line, "a quoted text was expected");
        }
        std::string textOut;
        size_t i = 1;
        while (i < rest.size() && rest[i] != '"') {
            char c = rest[i];
            if (c != '\\') {
                auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7F) {
                    return fault(line, "a control character stands unescaped in a quoted text");
                }
                textOut += c;
                ++i;
                continue;
            }
            if (i + 1 >= rest.size()) {
                break;
            }
            char escape = rest[i + 1];
            i += 2;
            switch (escape) {
                case '\\':
                case '"':
                    textOut += escape;
                    break;
                case 'n':
                    textOut += '\n';
                    break;
                case 'r':
                    textOut += '\r';
                    break;
                case 't':
                    textOut += '\t';
                    break;
                case 'x': {
                    int high = i < rest.size() ? text::hexDigitValue(rest[i]) : -1;
                    int low = i + 1 < rest.size() ? text::hexDigitValue(rest[i + 1]) : -1;
                    if (high < 0 || low < 0) {
                        return fault(line, "\\x must be followed by two hexadecimal digits");
                    }
                    textOut += static_cast<char>(high * 16 + low);
                    i += 2;
                    break;
                }
                default:
                    return fault(line, std::string("unknown escape \\") + escape);
            }
        }
        if (i >= rest.size()) {
            return fault(line, "a quoted text has no closing quote");
        }
        rest.remove_prefix(i + 1);
        return textOut;
    }

    Result<RegData> data(std::string_view rest, size_t line) const {
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return fault(line, "the value has no type");
        }
        std::string_view type = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
        if (type == "dword") {
            if (rest.size() != 8) {
                return fault(line, "a dword needs exactly eight hexadecimal digits");
            }
            uint32_t dword = 0;
            for (char c : rest) {
                int digit = text::hexDigitValue(c);
                if (digit < 0) {
                    return fault(line, "a dword needs exactly eight hexadecimal digits");
                }
                dword = dword << 4 | static_cast<uint32_t>(digit);
            }
            return RegData(dword);
        }
        if (type == "sz") {
            auto textValue = quoted(rest, line);
            if (!textValue) {
                return textValue.error();
            }
            if (!rest.empty()) {
                return fault(line, "text follows the closing quote");
            }
            return RegData(std::move(*textValue));
        }
        if (type == "binary") {
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i < rest.size(); i += 3) {
                int high = text::hexDigitValue(rest[i]);
                int low = i + 1 < rest.size() ? text::hexDigitValue(rest[i + 1]) : -1;
                bool separated = i + 2 >= rest.size() || rest[i + 2] == ' ';
                if (high < 0 || low < 0 || !separated || i + 3 == rest.size()) {
                    return fault(line,
                                 "binary data must be bytes of two hexadecimal digits "
                                 "separated by one blank");
                }
                bytes.push_back(static_cast<uint8_t>(high * 16 + low));
            }
            return RegData(std::move(bytes));
        }
        return fault(line, "unknown value type \"" + std::string(type) + "\"");
    }

  private:
    std::string fileName_;
};

}  // namespace

std::string format(const RegistryHive &hive) {
    std::string out(kHeader);
    out += '\n';
    for (const Key &key : hive.root().subkeys) {
        appendKey(out, key, key.name);
    }
    out += kEndMarker;
    out += '\n';
    return out;
}

Result<RegistryHive> parse(std::string_view text, const std::string &fileName) {
    Reader reader(fileName);
    RegistryHive hive;
    std::set<std::string> listedKeys;     // lower-case paths of the key lines seen
    std::set<std::string> currentValues;  // lower-case value names of the current key
    Key *currentKey = nullptr;            // stays valid: value lines change only this key's values
    bool ended = false;
    size_t lineNumber = 0;

    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++lineNumber;

        if (lineNumber == 1) {
            if (line != kHeader) {
                return reader.fault(1, "the file does not start with \"" + std::string(kHeader) +
                                           "\" (not a hive file, or another version)");
            }
            continue;
        }
        if (ended) {
            return reader.fault(lineNumber, "text follows the end marker");
        }
        if (line == kEndMarker) {
            ended = true;
            continue;
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                return reader.fault(lineNumber, "a key line must be [PATH]");
            }
            std::string_view path = line.substr(1, line.size() - 2);
            bool created = false;
            if (Status made = hive.createKey(path, &created); !made) {
                return reader.fault(lineNumber, made.error().message);
            }
            if (!listedKeys.insert(text::toLowerAscii(path)).second) {
                return reader.fault(lineNumber, "key " + std::string(path) + " is listed twice");
            }
            currentKey = hive.find(path);
            currentValues.clear();
            continue;
        }
        if (line.front() == '"') {
            if (currentKey == nullptr) {
                return reader.fault(lineNumber, "a value stands before the first key line");
            }
            std::string_view rest = line;
            auto name = reader.quoted(rest, lineNumber);
            if (!name) {
                return name.error();
            }
            if (Status check = RegistryHive::checkValueName(*name); !check) {
                return reader.fault(lineNumber, check.error().message);
            }
            if (rest.empty() || rest.front() != '=') {
                return reader.fault(lineNumber, "\"=\" must follow the value's name");
            }
            rest.remove_prefix(1);
            auto data = reader.data(rest, lineNumber);
            if (!data) {
                return data.error();
            }
            if (!currentValues.insert(text::toLowerAscii(*name)).second) {
                return reader.fault(lineNumber, "value " + *name + " is listed twice");
            }
            currentKey->values.push_back(RegValue{std::move(*name), std::move(*data)});
            continue;
        }
        return reader.fault(lineNumber, "unrecognised line");
    }

    if (lineNumber == 0) {
        return reader.fault(1, "the file is empty");
    }
    if (!ended) {
        return reader.fault(lineNumber + 1, "the end marker \"" + std::string(kEndMarker) +
                                                "\" is missing (the file is cut short)");
    }
    return hive;
}

}  // namespace kova::platform::hiveformat
