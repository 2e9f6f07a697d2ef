/*
 * Stores the registry in one hive file and works on that file at each call, with no parsed copy
 * kept between calls. Queries go through load(), which reads and parses the whole hive without a
 * lock. Edits go through update(), which locks, reads, lets a callback change the parsed hive and
 * replaces the file if its text came out different. An error in any step before the replacement
 * leaves the file as it was.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/RegistryHiveFormat.h"
#include "platform/SystemFolder.h"

namespace kova::platform {

namespace fs = std::filesystem;

namespace {

// The whole content of a file; a missing file (or folder) reads as nothing.
Result<std::optional<std::string>> readWholeFile(const fs::path &file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only absence may read as nothing. update() takes nothing for an empty hive, so a
        // permission error reported the same way could end with the real hive replaced.
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return errnoError("cannot open registry hive " + file.string());
    }
    std::string content;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data was read is no failure; the read is simply
        // repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The error is built before close(), which may change errno.
            Error failure = errnoError("cannot read registry hive " + file.string());
            ::close(fd);
            return failure;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

}  // namespace

RegType regTypeOf(const RegData &data) {
    // The numbers are positions in the RegData variant, so reordering its alternatives would
    // silently change the types reported here.
    switch (data.index()) {
        case 0:
            return RegType::Dword;
        case 1:
            return RegType::Sz;
        default:
            return RegType::Binary;
    }
}

Registry::Registry() : hiveFile_(paths::registryFile()) {}

Registry::Registry(fs::path hiveFile) : hiveFile_(std::move(hiveFile)) {}

fs::path Registry::lockFile() const {
    fs::path lock = hiveFile_;
    // += extends the file name, giving registry.lock beside registry, where / would add a folder
    // level. The lock is a separate file because the hive itself is replaced by rename.
    lock += ".lock";
    return lock;
}

Result<RegistryHive> Registry::load() const {
    auto content = readWholeFile(hiveFile_);
    if (!content) {
        return content.error();
    }
    // There are two layers: the outer result says whether reading worked, the inner optional
    // whether there is a file. No file gives an empty hive, not an error.
    if (!content->has_value()) {
        return RegistryHive();
    }
    return hiveformat::parse(**content, hiveFile_.string());
}

Status Registry::update(const std::function<Status(RegistryHive &)> &change) {
    fs::path folder = hiveFile_.parent_path();
    // A hive file given as a bare name has no parent path and lies in the working directory, so
    // there is no folder to make.
    if (!folder.empty()) {
        if (Status made = paths::ensureSystemFolder(folder); !made) {
            return Error{made.error().code, "cannot create the registry's folder " +
                                                folder.string() + ": " + made.error().message};
        }
    }
    // Taken before the hive is read, so that two writers cannot both start from the same content
    // and the later one lose the other's change. The folder has to exist first, as the lock file
    // lies in it.
    auto lock = FileLock::acquire(lockFile());
    if (!lock) {
        return lock.error();
    }
    // The hive's own mode says who may change it, even though replacing it by rename needs
    // only a writable folder.
    if (::faccessat(AT_FDCWD, hiveFile_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return errnoError("registry hive " + hiveFile_.string() + " is not writable");
    }
    auto content = readWholeFile(hiveFile_);
    if (!content) {
        return content.error();
    }
    RegistryHive hive;
    if (content->has_value()) {
        auto parsed = hiveformat::parse(**content, hiveFile_.string());
        if (!parsed) {
            return parsed.error();  // a damaged hive is never replaced
        }
        hive = std::move(*parsed);
    }
    // The callback works on a copy in memory, so when it fails, whatever it had already changed is
    // discarded with the copy.
    if (Status changed = change(hive); !changed) {
        return changed;
    }
    std::string text = hiveformat::format(hive);
    // The comparison is of the text, so a hive laid out differently from what format() produces is
    // rewritten even if the change did nothing. A missing hive is written even when it is still
    // empty.
    if (content->has_value() && **content == text) {
        return {};  // nothing changed; the file stays as it is
    }
    return replaceFileContent(hiveFile_, text);
}

Status Registry::openKey(std::string_view key) const {
    auto hive = load();
    return hive ? hive->openKey(key) : Status(hive.error());
}

Status Registry::createKey(std::string_view key, bool *created) {
    // The callback runs before the file is replaced, and that step can still fail, so created is
    // meaningful only when the returned Status is a success.
    return update([&](RegistryHive &hive) { return hive.createKey(key, created); });
}

Status Registry::deleteKey(std::string_view key) {
    return update([&](RegistryHive &hive) { return hive.deleteKey(key); });
}

Status Registry::deleteTree(std::string_view key) {
    return update([&](RegistryHive &hive) { return hive.deleteTree(key); });
}

Result<RegData> Registry::readValue(std::string_view key, std::string_view name) const {
    auto hive = load();
    if (!hive) {
        return hive.error();
    }
    return hive->readValue(key, name);
}

Status Registry::writeValue(std::string_view key, std::string_view name, const RegData &data) {
    return update([&](RegistryHive &hive) { return hive.writeValue(key, name, data); });
}

Status Registry::deleteValue(std::string_view key, std::string_view name) {
    return update([&](RegistryHive &hive) { return hive.deleteValue(key, name); });
}

Result<std::vector<std::string>> Registry::subkeys(std::string_view key) const {
    auto hive = load();
    if (!hive) {
        return hive.error();
    }
    return hive->subkeys(key);
}

Result<std::vector<RegValue>> Registry::values(std::string_view key) const {
    auto hive = load();
    if (!hive) {
        return hive.error();
    }
    return hive->values(key);
}

Status Registry::queryRequired(std::string_view key, std::span<const RegQueryEntry> table) const {
    // One load serves the whole table, so the values come from the same state of the file;
    // separate readValue() calls could straddle another program's write.
    auto hive = load();
    if (!hive) {
        return hive.error();
    }
    // Opening the key first reports a missing key as such, even when the table is empty.
    if (Status opened = hive->openKey(key); !opened) {
        return opened;
    }
    // Targets are filled as the loop goes: if the third entry fails, the first two have already
    // been set, so a caller must not take them as unchanged after an error.
    for (const RegQueryEntry &entry : table) {
        auto data = hive->readValue(key, entry.name);
        if (!data) {
            return data.error();
        }
        // get_if gives null for the other types, so a string such as "5" is refused and not
        // converted.
        const auto *dword = std::get_if<uint32_t>(&*data);
        if (dword == nullptr) {
            return Error{winerror::kInvalidData, "value " + std::string(entry.name) + " of key " +
                                                     std::string(key) + " is not a REG_DWORD"};
        }
        *entry.target = *dword;
    }
    return {};
}

}  // namespace kova::platform
