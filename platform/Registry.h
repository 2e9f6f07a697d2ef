#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Result.h"

namespace kova::platform {

class RegistryHive;

// The three value types the system stores, with their Windows type numbers.
enum class RegType : uint32_t { Sz = 1, Binary = 3, Dword = 4 };

// A value's data: REG_DWORD, REG_SZ or REG_BINARY, told apart by the alternative held.
using RegData = std::variant<uint32_t, std::string, std::vector<uint8_t>>;

RegType regTypeOf(const RegData &data);

struct RegValue {
    std::string name;  // as first written
    RegData data;
};

// One entry of a required-value query: the value's name and the 32-bit target it is stored in.
struct RegQueryEntry {
    std::string_view name;
    uint32_t *target;
};

// The registry hive (HKEY_LOCAL_MACHINE) kept in one file under the system root.
//
// Key paths are relative to HKEY_LOCAL_MACHINE with levels separated by backslashes, such as
// "SYSTEM\CurrentControlSet\Services\KOVA\Parameters\kova0"; the empty path is the hive's
// root. Key and value names compare without regard to case and keep the spelling they were
// created with.
//
// Every change locks the hive against other writers (in any process), reads the current
// file, applies the change and replaces the file with a new one by renaming, so a change is
// never lost to a concurrent writer and a crash never leaves a half-written hive. Reads see
// the last complete hive. A hive file that cannot be parsed is reported as
// winerror::kRegistryCorrupt and is never overwritten or emptied.
//
// Failures carry Windows error numbers: kFileNotFound (2) for a missing key or value,
// kAccessDenied (5) where the hive cannot be written (the hive file's mode forbids it, or its
// folder does) or a key to delete still has subkeys (and for the root, which cannot be
// deleted), kInvalidParameter (87) for a malformed path or name: an empty level (a leading,
// trailing or doubled backslash), a key name over 255 characters, an empty value name or one
// over 16383 characters, a control character in either, or a value stored at the root. A
// missing hive file is an empty hive; the first change creates it (and its folder).
//
// The hive file's text form is described in RegistryHiveFormat.cpp; a person may read and
// mend it with a text editor.
class Registry {
  public:
    // The hive under the current system root (var/lib/kova/registry).
    Registry();
    explicit Registry(std::filesystem::path hiveFile);

    const std::filesystem::path &hiveFile() const { return hiveFile_; }

    // Succeeds when the key exists.
    Status openKey(std::string_view key) const;
    // Creates the key and any missing levels above it; succeeds when it already exists.
    // created is set to whether the key was new.
    Status createKey(std::string_view key, bool *created = nullptr);
    // Deletes a key that has no subkeys (access denied when it has some).
    Status deleteKey(std::string_view key);
    // Deletes a key with all its subkeys and values.
    Status deleteTree(std::string_view key);

    Result<RegData> readValue(std::string_view key, std::string_view name) const;
    // Stores a value, creating the key and missing levels as needed.
    Status writeValue(std::string_view key, std::string_view name, const RegData &data);
    Status deleteValue(std::string_view key, std::string_view name);

    // Subkey names and values of a key, in the order they were created.
    Result<std::vector<std::string>> subkeys(std::string_view key) const;
    Result<std::vector<RegValue>> values(std::string_view key) const;

    // Runs a table of required REG_DWORD values against a key: each value found is stored
    // into its target, in table order; the query stops and fails (kFileNotFound) at the first
    // missing value, and fails with kInvalidData at a value of another type. The key itself
    // missing fails the same way, with no target written.
    Status queryRequired(std::string_view key, std::span<const RegQueryEntry> table) const;

    // The hive as it stands now (no lock is needed: the file is only ever replaced whole). A
    // missing file is an empty hive. Include "platform/RegistryHive.h" to use the result.
    Result<RegistryHive> load() const;
    // Applies several changes as one: under the hive's lock, on the current hive, written back
    // only when change succeeds and the hive differs. The other writers wait meanwhile.
    Status update(const std::function<Status(RegistryHive &)> &change);
    // The lock file beside the hive that orders its writers.
    std::filesystem::path lockFile() const;

  private:
    std::filesystem::path hiveFile_;
};

}  // namespace kova::platform
