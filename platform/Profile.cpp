/*
 * Reads and writes INI settings by file, section and key. Each read loads and parses the whole
 * file through lookup(), with nothing cached between calls and no lock taken. Writes go through
 * edit(), which prepares the folder, takes the lock, reads the file, changes it in memory and
 * replaces it. writeStrings() checks its entries before that, so one bad entry leaves the file
 * untouched and a good batch lands in a single replacement.
 */
#include "platform/Profile.h"

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ProfileFile.h"
#include "platform/SystemFolder.h"
#include "platform/Text.h"

namespace kova::platform::profile {

namespace fs = std::filesystem;

fs::path pathOf(std::string_view fileName) {
    // A slash anywhere makes the name a host path: "sub/a.ini" is relative to the working
    // directory, while "a.ini" lies in the profile folder.
    if (fileName.find('/') != std::string_view::npos) {
        return fs::path(fileName);
    }
    return paths::profileDir() / fs::path(fileName);
}

namespace {

std::optional<std::string> readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as missing, whatever the reason, so readers fall back to
    // their default.
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::optional<std::string> lookup(std::string_view section, std::string_view key,
                                  std::string_view fileName) {
    auto content = readWhole(pathOf(fileName));
    if (!content) {
        return std::nullopt;
    }
    return ProfileFile::parse(*content).get(section, key);
}

// For kova.ini this gives .kova.ini.lock in the same folder. The lock needs a file of its own
// because each write replaces the profile, and a lock on the profile would stay with the old file.
fs::path lockFileOf(const fs::path &file) {
    // Appended front to back rather than prepended to a temporary string, which GCC 12 at -O3
    // misreads as an overlapping copy (a false -Wrestrict).
    std::string name = ".";
    name += file.filename().string();
    name += ".lock";
    return file.parent_path() / name;
}

// The folder of a profile file: the system's profile folder is made and checked as a folder
// of the system; a folder the user named is made as it stands.
Status prepareFolder(const fs::path &path) {
    if (!path.has_parent_path()) {
        return {};
    }
    const fs::path folder = path.parent_path();
    // The comparison is of path text, not of what is on disk: the same folder spelt another way is
    // treated as one the user named.
    if (folder == paths::profileDir()) {
        return paths::ensureSystemFolder(folder);
    }
    if (!paths::ensureDir(folder)) {
        return Error{winerror::kAccessDenied, "cannot create " + folder.string()};
    }
    return {};
}

Error writeFailure(const fs::path &path, const Error &cause) {
    return Error{cause.code, path.string() + " cannot be written: " + cause.message};
}

// Applies an edit to the file under its writers' lock.
template <class Edit>
Status edit(std::string_view fileName, Edit apply) {
    fs::path path = pathOf(fileName);
    if (Status ready = prepareFolder(path); !ready) {
        return writeFailure(path, ready.error());
    }
    // The folder must exist by now, as the lock file lies in it. Reading the profile only once the
    // lock is held keeps this edit from overwriting one that another writer has just finished.
    auto lock = FileLock::acquire(lockFileOf(path));
    if (!lock) {
        return writeFailure(path, lock.error());
    }
    // A missing file is edited as an empty one, which is how the first write creates it.
    ProfileFile file = ProfileFile::parse(readWhole(path).value_or(std::string()));
    apply(file);
    if (Status replaced = replaceFileContent(path, file.serialize()); !replaced) {
        return writeFailure(path, replaced.error());
    }
    return {};
}

// A name or value that would change the file's structure (a line break, a key with '=', a
// section with ']') is refused rather than written.
Status checkEntry(const Entry &entry, std::string_view fileName) {
    auto breaksLine = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    // A key "a=b" with value "c" would be written as a=b=c and read back as key a with value b=c.
    // For the same reason '=' is harmless in a value and is not refused there. A key of nothing
    // but blanks is refused too.
    if (breaksLine(entry.section) || entry.section.find(']') != std::string_view::npos ||
        breaksLine(entry.key) || entry.key.find('=') != std::string_view::npos ||
        text::trimBlanks(entry.key).empty() || (entry.value && breaksLine(*entry.value))) {
        return Error{winerror::kInvalidParameter,
                     pathOf(fileName).string() + " cannot hold [" + std::string(entry.section) +
                         "] " + std::string(entry.key) +
                         ": a name or value would break the file's lines"};
    }
    return {};
}

// The integer read of a value text; see the header.
uint32_t parseInteger(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t result = 0;
    // The prefix needs both characters; "0x" with nothing after it reads as 0. For "0x1F" the loop
    // gives 1, then 1 * 16 + 15 = 31.
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        for (i += 2; i < value.size(); ++i) {
            char c = value[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) {
                break;
            }
            result = result * 16 + static_cast<uint32_t>(digit);
        }
    } else {
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            // Unsigned arithmetic wraps at 32 bits instead of failing: "4294967297" reads as 1.
            // Reading stops at the first other character, so "12ab" gives 12 and text without
            // leading digits gives 0.
            result = result * 10 + static_cast<uint32_t>(value[i] - '0');
        }
    }
    // For "-1" this is 0 - 1, which wraps to 0xFFFFFFFF.
    return negative ? 0u - result : result;
}

}  // namespace

uint32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue,
                std::string_view fileName) {
    auto value = lookup(section, key, fileName);
    if (!value) {
        // A negative default follows the same rule as a negative value: -1 is returned as
        // 0xFFFFFFFF.
        return static_cast<uint32_t>(defaultValue);
    }
    return parseInteger(*value);
}

std::string getString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::string_view fileName) {
    return lookup(section, key, fileName).value_or(std::string(defaultValue));
}

std::string getString(std::string_view section, std::string_view key,
                      std::string_view defaultValue, std::size_t bufferSize,
                      std::string_view fileName) {
    std::string value = getString(section, key, defaultValue, fileName);
    // Checked first because bufferSize - 1 would wrap to a huge number for 0. With a size of 4,
    // "hello" is cut to "hel"; a default that is too long is cut as well.
    if (bufferSize == 0) {
        return {};
    }
    if (value.size() > bufferSize - 1) {
        value.resize(bufferSize - 1);
    }
    return value;
}

std::optional<std::string> findString(std::string_view section, std::string_view key,
                                      std::string_view fileName) {
    return lookup(section, key, fileName);
}

Status writeString(std::string_view section, std::string_view key,
                   std::optional<std::string_view> value, std::string_view fileName) {
    const Entry entry{section, key, value};
    // The one-element span points at the local entry, which outlives the call.
    return writeStrings(std::span<const Entry>(&entry, 1), fileName);
}

Status writeStrings(std::span<const Entry> entries, std::string_view fileName) {
    // All entries are checked before the file is locked or read, so a batch is never half applied
    // because of a bad name.
    for (const Entry &entry : entries) {
        if (Status valid = checkEntry(entry, fileName); !valid) {
            return valid;
        }
    }
    // Entries are applied in order, so when a key appears twice the last one decides. An entry
    // without a value deletes its key, and a key that is not there is no error.
    return edit(fileName, [&](ProfileFile &file) {
        for (const Entry &entry : entries) {
            if (entry.value) {
                file.set(entry.section, entry.key, *entry.value);
            } else {
                file.erase(entry.section, entry.key);
            }
        }
    });
}

Status deleteSection(std::string_view section, std::string_view fileName) {
    // The section name is only compared with the headers and never written, so it needs no
    // checkEntry().
    return edit(fileName, [&](ProfileFile &file) { file.eraseSection(section); });
}

}  // namespace kova::platform::profile
