#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"
#include "platform/Result.h"

namespace kova::platform {

// The contents of a registry hive in memory: a tree of keys, each with its values and
// subkeys in the order they were created. Every operation takes a key path relative to the
// hive's root ("SYSTEM\CurrentControlSet\Services"; the empty path is the root itself) and
// compares key and value names without regard to case, keeping the spelling a name was
// created with.
//
// Registry loads a hive from its file, applies one operation (or several, through
// Registry::update) and writes the result back; this class knows nothing of files.
class RegistryHive {
  public:
    struct Key {
        std::string name;
        std::vector<RegValue> values;
        std::vector<Key> subkeys;
    };

    // The longest key name of one level and the longest value name, as Windows limits them.
    static constexpr size_t kMaxKeyNameLength = 255;
    static constexpr size_t kMaxValueNameLength = 16383;

    Status openKey(std::string_view path) const;
    Status createKey(std::string_view path, bool *created = nullptr);
    Status deleteKey(std::string_view path);
    Status deleteTree(std::string_view path);

    Result<RegData> readValue(std::string_view path, std::string_view name) const;
    Status writeValue(std::string_view path, std::string_view name, const RegData &data);
    Status deleteValue(std::string_view path, std::string_view name);

    Result<std::vector<std::string>> subkeys(std::string_view path) const;
    Result<std::vector<RegValue>> values(std::string_view path) const;

    // The full path of a key with the spelling its levels were created with.
    Result<std::string> storedPath(std::string_view path) const;

    // The key at a path, or nullptr when it does not exist (the path must be well formed).
    const Key *find(std::string_view path) const;
    Key *find(std::string_view path);

    const Key &root() const { return root_; }
    Key &root() { return root_; }

    // Splits a key path into its levels. Malformed paths (an empty level, as from a leading,
    // trailing or doubled backslash; a level longer than kMaxKeyNameLength; a control
    // character) fail with kInvalidParameter.
    static Result<std::vector<std::string_view>> splitPath(std::string_view path);
    // kInvalidParameter for an empty name, one longer than kMaxValueNameLength, or one with a
    // control character.
    static Status checkValueName(std::string_view name);

  private:
    Key root_;
};

// The subkey of a key with a name, ignoring case; nullptr when there is none.
const RegistryHive::Key *findSubkey(const RegistryHive::Key &key, std::string_view name);
RegistryHive::Key *findSubkey(RegistryHive::Key &key, std::string_view name);
// The value of a key with a name, ignoring case; nullptr when there is none.
const RegValue *findValue(const RegistryHive::Key &key, std::string_view name);
RegValue *findValue(RegistryHive::Key &key, std::string_view name);

}  // namespace kova::platform
