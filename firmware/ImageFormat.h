#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The code images the build makes for the simulated cards: the BSC V2 firmware (bsc.310,
// bscmp.310, bsc.440, bscmp.440) and the T310/T320 test code. Each is a headerless memory
// image that the loader writes at card offset 0x0100, as any code file. What makes it ours
// is a descriptor near its start that a card's processor recognises when it runs the image:
//
//   image offset  length  content
//   0x0000        3       C3 40 01: a jump over the descriptor to the code at 0x0140
//   0x0003        4       "KOVA"
//   0x0007        1       descriptor version (1)
//   0x0008        1       kind: 1 BSC V2 firmware, 2 test code
//   0x0009        2       card family (310 or 440), little-endian
//   0x000B        1       flags: bit 0 multipoint
//   0x000C        1       length of the version string (at most 40)
//   0x000D        4       image length in bytes, little-endian
//   0x0011        4       CRC-32 of the whole image, taken with these four bytes as zero
//   0x0015        40      version string, the reply to READ_CODE_VERSION, NUL-padded
//   0x0040        ...     code (filler that stands for the program)
//   0x3F18        6       version text (firmware only), read by the T310/T320 loader
//
// A single changed byte anywhere in the image breaks the CRC, and the processor then runs it
// as the garbage it is.
namespace kova::firmware {

enum class ImageKind : uint8_t { BscFirmware = 1, TestCode = 2 };

inline constexpr uint32_t kLoadOffset = 0x0100;         // card offset of image offset 0
inline constexpr uint32_t kVersionTextOffset = 0x3F18;  // image offset of the version text
inline constexpr uint32_t kVersionTextLength = 6;
inline constexpr uint32_t kMaxVersionString = 40;
inline constexpr uint32_t kFirmwareLength = 0x4000;
inline constexpr uint32_t kTestCodeLength = 0x0200;

struct ImageSpec {
    ImageKind kind = ImageKind::BscFirmware;
    uint16_t family = 440;
    bool multipoint = false;
    std::string versionText;    // six characters; firmware only
    std::string versionString;  // READ_CODE_VERSION's reply
    uint32_t length = kFirmwareLength;
};

// What a recognised image says about itself.
struct ImageInfo {
    ImageKind kind = ImageKind::BscFirmware;
    uint16_t family = 0;
    bool multipoint = false;
    uint32_t length = 0;
    std::string versionString;
};

// The images the build installs, by file name.
struct NamedImage {
    std::string fileName;
    ImageSpec spec;
};
std::vector<NamedImage> releaseImages();
// The release image of a file name ("bsc.440"); nothing for a name the build does not install.
std::optional<NamedImage> releaseImage(std::string_view fileName);

// Builds an image; an invalid spec (version text not six characters, version string too
// long, length too short to hold what it must) gives nothing.
std::optional<std::vector<uint8_t>> buildImage(const ImageSpec &spec);

// Recognises an image in card memory from card offset 0x0100 on (code is the memory from
// there to its end). Nothing when the descriptor is missing, the image would not fit, or the
// CRC does not match.
std::optional<ImageInfo> inspectImage(std::span<const uint8_t> code);

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace kova::firmware
