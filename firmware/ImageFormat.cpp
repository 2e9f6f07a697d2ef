/*
 * Builds firmware and test images from specs and recognises them again in card memory. buildImage
 * and inspectImage share the offsets, the magic and imageCrc, so both sides follow one layout.
 * Building fills a buffer from a spec and seals it with the CRC; inspecting checks the descriptor,
 * then the CRC, before it reports any field.
 */
#include "firmware/ImageFormat.h"

#include "common/protocol/LittleEndian.h"

namespace kova::firmware {

namespace {

constexpr uint32_t kOffMagic = 0x03;
constexpr uint32_t kOffVersion = 0x07;
constexpr uint32_t kOffKind = 0x08;
constexpr uint32_t kOffFamily = 0x09;
constexpr uint32_t kOffFlags = 0x0B;
constexpr uint32_t kOffStringLength = 0x0C;
constexpr uint32_t kOffLength = 0x0D;
constexpr uint32_t kOffCrc = 0x11;
constexpr uint32_t kOffString = 0x15;
constexpr uint32_t kOffCode = 0x40;
constexpr uint8_t kDescriptorVersion = 1;
constexpr char kMagic[4] = {'K', 'O', 'V', 'A'};

// Chains three crc32 calls so that the stored CRC counts as four zero bytes without the image
// being copied or changed. The image must hold at least 0x15 bytes; both callers ensure 0x40.
uint32_t imageCrc(std::span<const uint8_t> image) {
    const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = crc32(image.first(kOffCrc));
    crc = crc32(zeros, crc);
    return crc32(image.subspan(kOffCrc + 4), crc);
}

}  // namespace

// The complements on entry and exit cancel between chained calls, so passing a previous result as
// crc continues the same checksum. Empty input returns crc unchanged.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    crc = ~crc;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives an all-ones mask when the low bit is set and zero otherwise:
            // state 1 becomes 0xEDB88320, state 2 becomes 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::optional<NamedImage> releaseImage(std::string_view fileName) {
    for (NamedImage &named : releaseImages()) {
        if (named.fileName == fileName) {
            // The vector is a temporary that lives only for this loop, so its element can be moved
            // out.
            return std::move(named);
        }
    }
    return std::nullopt;
}

std::vector<NamedImage> releaseImages() {
    // Must stay six characters long, or buildImage refuses every firmware spec.
    const std::string text = "2.41.0";
    auto firmware = [&](uint16_t family, bool multipoint) {
        // The longer form, point-to-point, takes 33 of the 40 characters allowed.
        std::string name = "BSC V2 " + text + " T" + std::to_string(family) +
                           (multipoint ? " multipoint" : " point-to-point");
        return ImageSpec{ImageKind::BscFirmware, family, multipoint, text, name, kFirmwareLength};
    };
    return {
        {"bsc.310", firmware(310, false)},
        {"bscmp.310", firmware(310, true)},
        {"bsc.440", firmware(440, false)},
        {"bscmp.440", firmware(440, true)},
        {"test.310", ImageSpec{ImageKind::TestCode, 310, false, "", "T310/T320 test code 1.0",
                               kTestCodeLength}},
    };
}

std::optional<std::vector<uint8_t>> buildImage(const ImageSpec &spec) {
    bool firmware = spec.kind == ImageKind::BscFirmware;
    // The 0xFF00 limit keeps an image loaded at 0x0100 from running past 0x10000. Firmware needs
    // at least 0x3F18 + 6 = 0x3F1E bytes to hold its version text.
    if (spec.versionString.size() > kMaxVersionString || spec.length < kOffCode ||
        spec.length > 0xFF00 ||
        (firmware && (spec.versionText.size() != kVersionTextLength ||
                      spec.length < kVersionTextOffset + kVersionTextLength))) {
        return std::nullopt;
    }
    std::vector<uint8_t> image(spec.length);
    // Filler that stands for the program's code: the same bytes on every build.
    uint32_t seed = 0x9E3779B9u ^ (uint32_t{spec.family} << 8) ^
                    (static_cast<uint32_t>(spec.kind) << 4) ^ (spec.multipoint ? 1u : 0u);
    // A zero seed would yield only zeros; the values mixed in above stay below bit 24, so the top
    // byte starts as 0x9E.
    for (uint32_t i = kOffCode; i < spec.length; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        image[i] = static_cast<uint8_t>(seed >> 24);
    }
    image[0] = 0xC3;
    image[1] = static_cast<uint8_t>((kLoadOffset + kOffCode) & 0xFF);
    image[2] = static_cast<uint8_t>((kLoadOffset + kOffCode) >> 8);
    for (uint32_t i = 0; i < 4; ++i) {
        image[kOffMagic + i] = static_cast<uint8_t>(kMagic[i]);
    }
    image[kOffVersion] = kDescriptorVersion;
    image[kOffKind] = static_cast<uint8_t>(spec.kind);
    protocol::putU16(image, kOffFamily, spec.family);
    image[kOffFlags] = spec.multipoint ? 1 : 0;
    image[kOffStringLength] = static_cast<uint8_t>(spec.versionString.size());
    protocol::putU32(image, kOffLength, spec.length);
    for (uint32_t i = 0; i < kMaxVersionString; ++i) {
        image[kOffString + i] =
            i < spec.versionString.size() ? static_cast<uint8_t>(spec.versionString[i]) : 0;
    }
    // Overwrites filler bytes, so this has to come after the filler loop.
    if (firmware) {
        for (uint32_t i = 0; i < kVersionTextLength; ++i) {
            image[kVersionTextOffset + i] = static_cast<uint8_t>(spec.versionText[i]);
        }
    }
    // Goes last, since the CRC covers every byte set above.
    protocol::putU32(image, kOffCrc, imageCrc(image));
    return image;
}

std::optional<ImageInfo> inspectImage(std::span<const uint8_t> code) {
    if (code.size() < kOffCode) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (code[kOffMagic + i] != static_cast<uint8_t>(kMagic[i])) {
            return std::nullopt;
        }
    }
    uint32_t length = protocol::getU32(code, kOffLength);
    uint8_t kind = code[kOffKind];
    uint8_t stringLength = code[kOffStringLength];
    // These bounds must hold before the span is cut to length and the string is read; memory
    // beyond length is ignored.
    if (code[kOffVersion] != kDescriptorVersion || length < kOffCode || length > code.size() ||
        (kind != 1 && kind != 2) || stringLength > kMaxVersionString) {
        return std::nullopt;
    }
    std::span<const uint8_t> image = code.first(length);
    if (imageCrc(image) != protocol::getU32(image, kOffCrc)) {
        return std::nullopt;
    }
    ImageInfo info;
    info.kind = static_cast<ImageKind>(kind);
    info.family = protocol::getU16(image, kOffFamily);
    info.multipoint = (image[kOffFlags] & 1) != 0;
    info.length = length;
    info.versionString.assign(image.begin() + kOffString,
                              image.begin() + kOffString + stringLength);
    return info;
}

}  // namespace kova::firmware
