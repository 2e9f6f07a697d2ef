/*
 * Checks the firmware image format from both ends: images built or read from disk must be
 * recognised with the right fields, and damaged, truncated or empty ones must not be. Specs from
 * releaseImages() drive most tests. The resulting bytes usually pass through inMemory() before
 * inspectImage(), so the inspector sees a whole card memory rather than a bare file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "firmware/ImageFormat.h"

using namespace kova::firmware;

namespace {

// A file that can't be opened gives an empty vector, not an error; the caller's size check turns
// that into a failure.
std::vector<uint8_t> readImage(const std::string &name) {
    std::ifstream in(std::string(KOVA_FIRMWARE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Card memory from offset 0x0100 with the image at its start, as a loader leaves it.
std::vector<uint8_t> inMemory(const std::vector<uint8_t> &image) {
    std::vector<uint8_t> memory(0x10000 - kLoadOffset, 0);
    // std::copy has no bound of its own, so the image must fit between kLoadOffset and 0x10000.
    std::copy(image.begin(), image.end(), memory.begin());
    return memory;
}

}  // namespace

TEST(ImageFormat, Crc32MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const uint8_t *>(text.data()), text.size()}), 0xCBF43926u);
}

TEST(ImageFormat, GeneratedFilesAreRecognisedWithTheirVersions) {
    for (const NamedImage &named : releaseImages()) {
        SCOPED_TRACE(named.fileName);
        std::vector<uint8_t> image = readImage(named.fileName);
        // ASSERT leaves the test at once, so a short or absent file never reaches the indexing
        // below.
        ASSERT_EQ(image.size(), named.spec.length);
        std::optional<ImageInfo> info = inspectImage(inMemory(image));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->kind, named.spec.kind);
        EXPECT_EQ(info->family, named.spec.family);
        EXPECT_EQ(info->multipoint, named.spec.multipoint);
        EXPECT_EQ(info->versionString, named.spec.versionString);
        EXPECT_EQ(image[0], 0xC3);
        if (named.spec.kind == ImageKind::BscFirmware) {
            std::string text(image.begin() + kVersionTextOffset,
                             image.begin() + kVersionTextOffset + kVersionTextLength);
            EXPECT_EQ(text, "2.41.0");
        }
    }
}

TEST(ImageFormat, OneFlippedByteAnywhereMakesTheImageUnrecognised) {
    std::vector<uint8_t> image = *buildImage(releaseImages()[2].spec);
    for (size_t at : {size_t{0}, size_t{3}, size_t{0x0D}, size_t{0x11}, size_t{0x20}, size_t{0x40},
                      size_t{kVersionTextOffset}, image.size() - 1}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> broken = image;
        // XOR with 1 inverts the lowest bit, so the byte is sure to differ.
        broken[at] ^= 0x01;
        EXPECT_FALSE(inspectImage(inMemory(broken)).has_value());
    }
    // The control case: the untouched image passes, so the refusals above come from the flip.
    EXPECT_TRUE(inspectImage(inMemory(image)).has_value());
}

TEST(ImageFormat, ImagesThatDoNotFitOrAreEmptyAreNotRecognised) {
    std::vector<uint8_t> image = *buildImage(releaseImages()[0].spec);
    // One byte short, and without the zero padding inMemory() would add after it.
    EXPECT_FALSE(inspectImage(std::span<const uint8_t>(image).first(image.size() - 1)));
    EXPECT_FALSE(inspectImage(std::vector<uint8_t>(0x1000, 0)));
    EXPECT_FALSE(inspectImage(std::vector<uint8_t>(0x10, 0)));
}

TEST(ImageFormat, InvalidSpecsBuildNothing) {
    ImageSpec good = releaseImages()[0].spec;
    // Each bad spec differs from good in a single field, and the last check shows that good itself
    // builds.
    ImageSpec shortText = good;
    shortText.versionText = "2.41";
    ImageSpec longString = good;
    longString.versionString = std::string(41, 'x');
    ImageSpec tooShort = good;
    // Ends the image two bytes into the version text.
    tooShort.length = kVersionTextOffset + 2;
    ImageSpec tooLong = good;
    // One byte more than the 0xFF00 that fit from 0x0100 to the end of 64 KiB.
    tooLong.length = 0xFF01;
    for (const ImageSpec &spec : {shortText, longString, tooShort, tooLong}) {
        EXPECT_FALSE(buildImage(spec).has_value());
    }
    EXPECT_TRUE(buildImage(good).has_value());
}
