/*
 * Carries out lookups and edits on an in-memory tree of registry keys, in which each key owns its
 * values and subkeys in vectors. An operation first has splitPath check the path and cut it into
 * levels, then follows these from the root by linear, case-insensitive search, and reports a
 * malformed path or a missing key as an Error. Edits finish their checks before they touch the
 * tree, so a refused one leaves it as it was. Because keys sit directly in their parent's vector,
 * adding or removing a sibling can invalidate pointers obtained earlier from find or findSubkey.
 */
#include "platform/RegistryHive.h"

#include <algorithm>

#include "platform/Text.h"

namespace kova::platform {

namespace {

using Key = RegistryHive::Key;

// The cast to unsigned char matters where char is signed: byte 0xC3 would compare as -61, fall
// below 0x20 and make names with non-ASCII text count as holding control characters.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

Error notFound(std::string_view what, std::string_view path) {
    return Error{winerror::kFileNotFound,
                 std::string(what) + " " + std::string(path) + " does not exist in the registry"};
}

Error keyNotFound(std::string_view path) {
    return notFound("key", path);
}

Error valueNotFound(std::string_view path, std::string_view name) {
    return Error{winerror::kFileNotFound, "value " + std::string(name) + " of key " +
                                              std::string(path) +
                                              " does not exist in the registry"};
}

// KeyType is deduced as Key or const Key, so one body serves both reading and changing operations.
// No levels at all yields the root itself, which is why an empty path never ends in "key not
// found".
template <class KeyType>
KeyType *walk(KeyType &root, const std::vector<std::string_view> &levels) {
    KeyType *key = &root;
    for (std::string_view level : levels) {
        key = findSubkey(*key, level);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

}  // namespace

// Returns the first match in creation order. Names stay unique among siblings because createKey
// searches here before it appends.
const Key *findSubkey(const Key &key, std::string_view name) {
    for (const Key &sub : key.subkeys) {
        if (text::equalsIgnoreCase(sub.name, name)) {
            return &sub;
        }
    }
    return nullptr;
}

Key *findSubkey(Key &key, std::string_view name) {
    // Casting the argument to const selects the overload above; without it this function would
    // call itself without end. Removing const from the result is sound because the caller passed a
    // key it may change.
    return const_cast<Key *>(findSubkey(static_cast<const Key &>(key), name));
}

const RegValue *findValue(const Key &key, std::string_view name) {
    for (const RegValue &value : key.values) {
        if (text::equalsIgnoreCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

RegValue *findValue(Key &key, std::string_view name) {
    return const_cast<RegValue *>(findValue(static_cast<const Key &>(key), name));
}

// The levels are views into path, not copies, so the text behind path must outlive the result.
Result<std::vector<std::string_view>> RegistryHive::splitPath(std::string_view path) {
    std::vector<std::string_view> levels;
    // The empty path names the root and has no levels. Without this case the loop would find one
    // empty level and refuse it.
    if (path.empty()) {
        return levels;
    }
    size_t begin = 0;
    while (true) {
        // For "A\B" the first pass finds the backslash at 1, takes "A" and sets begin to 2; the
        // second finds none and takes "B" up to the end. For "A\" begin becomes 2, the size of the
        // path, where substr still works and gives an empty level, which is refused.
        size_t end = path.find('\\', begin);
        std::string_view level = path.substr(
            begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        if (level.empty()) {
            return Error{winerror::kInvalidParameter,
                         "malformed key path \"" + std::string(path) + "\": empty key name"};
        }
        if (level.size() > kMaxKeyNameLength) {
            return Error{winerror::kInvalidParameter, "malformed key path \"" + std::string(path) +
                                                          "\": a key name is longer than 255 "
                                                          "characters"};
        }
        // Unlike the messages above, this one leaves the path out, so the control character does
        // not get into the error text.
        if (hasControlCharacter(level)) {
            return Error{winerror::kInvalidParameter,
                         "malformed key path: a key name holds a control character"};
        }
        levels.push_back(level);
        if (end == std::string_view::npos) {
            return levels;
        }
        begin = end + 1;
    }
}

Status RegistryHive::checkValueName(std::string_view name) {
    if (name.empty()) {
        return Error{winerror::kInvalidParameter, "a value name must not be empty"};
    }
    if (name.size() > kMaxValueNameLength) {
        return Error{winerror::kInvalidParameter, "value name is too long"};
    }
    if (hasControlCharacter(name)) {
        return Error{winerror::kInvalidParameter, "a value name must not hold control characters"};
    }
    return {};
}

// A malformed path gives nullptr just as a missing key does; openKey tells the two apart.
const Key *RegistryHive::find(std::string_view path) const {
    auto levels = splitPath(path);
    return levels ? walk(root_, *levels) : nullptr;
}

RegistryHive::Key *RegistryHive::find(std::string_view path) {
    return const_cast<Key *>(static_cast<const RegistryHive *>(this)->find(path));
}

Status RegistryHive::openKey(std::string_view path) const {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    if (walk(root_, *levels) == nullptr) {
        return keyNotFound(path);
    }
    return {};
}

// Creates missing levels from the top down. Since the whole path is checked first, a malformed
// lower level cannot leave its upper levels behind. On failure, created is not written.
Status RegistryHive::createKey(std::string_view path, bool *created) {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    bool isNew = false;
    Key *key = &root_;
    for (std::string_view level : *levels) {
        Key *sub = findSubkey(*key, level);
        if (sub == nullptr) {
            key->subkeys.push_back(Key{std::string(level), {}, {}});
            // Taken only after push_back, which may move the siblings to new storage. The pointer
            // key stays valid, as it points into the vector one level up, which is not changed
            // here.
            sub = &key->subkeys.back();
            isNew = true;
        }
        key = sub;
    }
    if (created != nullptr) {
        *created = isNew;
    }
    return {};
}

Status RegistryHive::deleteKey(std::string_view path) {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    if (levels->empty()) {
        return Error{winerror::kAccessDenied, "the registry's root key cannot be deleted"};
    }
    // Erasing needs the vector that holds the key, so the walk stops one level early and the last
    // level is looked up separately. The end() - 1 relies on the root having been refused above.
    std::vector<std::string_view> parentLevels(levels->begin(), levels->end() - 1);
    Key *parent = walk(root_, parentLevels);
    Key *key = parent == nullptr ? nullptr : findSubkey(*parent, levels->back());
    if (key == nullptr) {
        return keyNotFound(path);
    }
    if (!key->subkeys.empty()) {
        return Error{winerror::kAccessDenied,
                     "key " + std::string(path) + " has subkeys and cannot be deleted alone"};
    }
    // The distance from data() turns the pointer into an index for erase. The key's values go with
    // it, and the remaining siblings keep their order.
    parent->subkeys.erase(parent->subkeys.begin() + (key - parent->subkeys.data()));
    return {};
}

Status RegistryHive::deleteTree(std::string_view path) {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    if (levels->empty()) {
        return Error{winerror::kAccessDenied, "the registry's root key cannot be deleted"};
    }
    std::vector<std::string_view> parentLevels(levels->begin(), levels->end() - 1);
    Key *parent = walk(root_, parentLevels);
    Key *key = parent == nullptr ? nullptr : findSubkey(*parent, levels->back());
    if (key == nullptr) {
        return keyNotFound(path);
    }
    // Erasing the one Key destroys everything beneath it, since each key owns its subkeys by
    // value; no recursion is needed.
    parent->subkeys.erase(parent->subkeys.begin() + (key - parent->subkeys.data()));
    return {};
}

Result<RegData> RegistryHive::readValue(std::string_view path, std::string_view name) const {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    // Checked before the key is looked up, so a bad name reports kInvalidParameter even when the
    // key is missing too.
    if (Status check = checkValueName(name); !check) {
        return check.error();
    }
    const Key *key = walk(root_, *levels);
    if (key == nullptr) {
        return keyNotFound(path);
    }
    const RegValue *value = findValue(*key, name);
    if (value == nullptr) {
        return valueNotFound(path, name);
    }
    return value->data;
}

Status RegistryHive::writeValue(std::string_view path, std::string_view name, const RegData &data) {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    if (levels->empty()) {
        return Error{winerror::kInvalidParameter, "values cannot be stored at the registry's root"};
    }
    // Must come before createKey, or a write refused for its name would still leave new, empty
    // keys in the hive.
    if (Status check = checkValueName(name); !check) {
        return check;
    }
    if (Status made = createKey(path); !made) {
        return made;
    }
    // Cannot be nullptr: createKey has just succeeded for the same path.
    Key *key = walk(root_, *levels);
    if (RegValue *value = findValue(*key, name)) {
        value->data = data;  // the value keeps its place and the spelling of its name
    } else {
        key->values.push_back(RegValue{std::string(name), data});
    }
    return {};
}

Status RegistryHive::deleteValue(std::string_view path, std::string_view name) {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    if (Status check = checkValueName(name); !check) {
        return check;
    }
    Key *key = walk(root_, *levels);
    if (key == nullptr) {
        return keyNotFound(path);
    }
    RegValue *value = findValue(*key, name);
    if (value == nullptr) {
        return valueNotFound(path, name);
    }
    // Removing the last value leaves the key itself in place.
    key->values.erase(key->values.begin() + (value - key->values.data()));
    return {};
}

Result<std::vector<std::string>> RegistryHive::subkeys(std::string_view path) const {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    const Key *key = walk(root_, *levels);
    if (key == nullptr) {
        return keyNotFound(path);
    }
    std::vector<std::string> names;
    names.reserve(key->subkeys.size());
    for (const Key &sub : key->subkeys) {
        names.push_back(sub.name);
    }
    return names;
}

Result<std::vector<RegValue>> RegistryHive::values(std::string_view path) const {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    const Key *key = walk(root_, *levels);
    if (key == nullptr) {
        return keyNotFound(path);
    }
    return key->values;
}

// Follows the path as walk does, but collects each key's own name on the way: with keys created as
// "SYSTEM" and "Services", the path "system\SERVICES" gives "SYSTEM\Services". The empty path
// gives an empty string.
Result<std::string> RegistryHive::storedPath(std::string_view path) const {
    auto levels = splitPath(path);
    if (!levels) {
        return levels.error();
    }
    const Key *key = &root_;
    std::string stored;
    for (std::string_view level : *levels) {
        key = findSubkey(*key, level);
        if (key == nullptr) {
            return keyNotFound(path);
        }
        // An empty stored means the first level, which takes no separator; this works because
        // splitPath lets no empty level through, so each matched name adds text.
        if (!stored.empty()) {
            stored += '\\';
        }
        stored += key->name;
    }
    return stored;
}

}  // namespace kova::platform
