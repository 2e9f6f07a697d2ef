/*
 * Reads, writes and deletes the numeric values under one card's registry key, and creates the
 * driver's service key. The store, either the registry or a hive being changed, is kept as a
 * pointer in a variant that every access visits, so the same code serves single and grouped
 * writes. The store is not owned and must outlive the object. Reading turns a failure into 0,
 * while writing and deleting return it with the key and value name added.
 */
#include "common/settings/CardParameters.h"

#include <variant>

namespace kova::settings {

namespace {

// The first four bytes of data over a zero buffer, or 0 when the data does not fit in four
// bytes (the query would report more data and leave the buffer as it was).
uint32_t littleEndianOf(const uint8_t *data, std::size_t size) {
    if (size > 4) {
        return 0;
    }
    uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The first byte is the lowest: 0x34 0x12 gives 0x1234, and no bytes at all give 0.
        value |= static_cast<uint32_t>(data[i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::string cardKey(unsigned card) {
    return std::string(kParametersKey) + "\\kova" + std::to_string(card);
}

CardParameters::CardParameters(platform::Registry &registry, unsigned card)
    : store_(&registry), card_(card), key_(cardKey(card)) {}

CardParameters::CardParameters(platform::RegistryHive &hive, unsigned card)
    : store_(&hive), card_(card), key_(cardKey(card)) {}

uint32_t CardParameters::ReadCardParameter(std::string_view name) const {
    platform::Result<platform::RegData> data =
        std::visit([&](auto *store) { return store->readValue(key_, name); }, store_);
    // Every read failure ends here, not only a missing value, so a caller cannot tell an error
    // from a stored 0.
    if (!data) {
        return 0;
    }
    if (const auto *dword = std::get_if<uint32_t>(&*data)) {
        return *dword;
    }
    if (const auto *text = std::get_if<std::string>(&*data)) {
        // A string is stored with its terminator.
        std::string stored = *text;
        // The terminator counts towards the four-byte limit: "abc" still fits, "abcd" gives 0.
        // Text is not parsed as a number, so "12" gives 0x3231, which is 12849.
        stored.push_back('\0');
        return littleEndianOf(reinterpret_cast<const uint8_t *>(stored.data()), stored.size());
    }
    const auto &binary = std::get<std::vector<uint8_t>>(*data);
    return littleEndianOf(binary.data(), binary.size());
}

platform::Status CardParameters::WriteCardParameter(std::string_view name, uint32_t value) {
    platform::Status written = std::visit(
        [&](auto *store) { return store->writeValue(key_, name, platform::RegData(value)); },
        store_);
    if (!written) {
        return platform::Error{written.error().code,
                               "the registry value " + key_ + "\\" + std::string(name) +
                                   " cannot be written: " + written.error().message};
    }
    return {};
}

platform::Status CardParameters::DeleteCardParameter(std::string_view name) {
    platform::Status deleted =
        std::visit([&](auto *store) { return store->deleteValue(key_, name); }, store_);
    // Treating a missing value as deleted lets DeleteOtherFamilyValues run through an entry that
    // holds only some of its names, or be repeated.
    if (!deleted && deleted.error().code != platform::winerror::kFileNotFound) {
        return platform::Error{deleted.error().code,
                               "the registry value " + key_ + "\\" + std::string(name) +
                                   " cannot be deleted: " + deleted.error().message};
    }
    return {};
}

bool ServiceKeyExists(const platform::Registry &registry) {
    // Any failure to open the key gives false, not only its absence.
    return registry.openKey(kServiceKey).ok();
}

bool RegisterKovaService(platform::Registry &registry) {
    if (!registry.createKey(kServiceKey)) {
        return false;
    }
    (void)registry.writeValue(kServiceKey, regvalue::kErrorControl,
                              platform::RegData(kServiceErrorControl));
    (void)registry.writeValue(kServiceKey, regvalue::kStart, platform::RegData(kServiceStart));
    (void)registry.writeValue(kServiceKey, regvalue::kType, platform::RegData(kServiceType));
    return true;
}

}  // namespace kova::settings
