/*
 * Runs a Loader against modelled cards, a hand-driven clock and settings kept in a temporary root.
 * A test adds its cards, stores window values and file names through the helpers, and then asks
 * makeLoader for a loader whose messages collect in lines. Settings, cards and lines last for the
 * whole test, so a test that loads several times has to clear or replace what it checks.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/galvor/Loader.h"
#include "tools/galvor/tests/FakeCards.h"

namespace kova::galvor::testing {

// A loader over the card model, in a private root with its settings, collecting the lines.
class LoaderFixture : public ::testing::Test {
  public:
    LoaderFixture() : scopedClock(clock), cards(clock) {}

    Loader makeLoader(const Edition &edition) {
        // The callback holds a pointer to the fixture, so the loader must not outlive it.
        return Loader(edition, cards, [this](const std::string &line) { lines.push_back(line); });
    }

    void setRegistry(unsigned card, std::string_view name, uint32_t value) {
        platform::Registry registry;
        // A failed ASSERT leaves only this helper; the test is marked as failed but runs on.
        ASSERT_TRUE(registry.writeValue(settings::cardKey(card), name, value).ok());
    }

    // The ISA window values of a card in the registry: segment 0xD000, offset 0, 8 KB.
    void setIsaWindow(unsigned card, uint32_t segment = 0xD000, uint32_t offset = 0,
                      uint32_t size = 0x2000) {
        setRegistry(card, "window_segment", segment);
        setRegistry(card, "window_offset", offset);
        setRegistry(card, "window_size", size);
    }

    std::string writeFile(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::string path = (root / name).string();
        testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // A firmware image the card model runs ('F' first) with a version text at 0x3F18.
    static std::vector<uint8_t> firmwareImage(std::size_t length = 0x4000,
                                              std::string versionText = "V2.01a") {
        std::vector<uint8_t> image(length);
        for (std::size_t i = 0; i < length; ++i) {
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        image[0] = 'F';
        if (length >= 0x3F18 + versionText.size()) {
            std::copy(versionText.begin(), versionText.end(), image.begin() + 0x3F18);
        }
        return image;
    }

    static std::vector<uint8_t> testCodeImage() {
        std::vector<uint8_t> image(0x200, 0x76);
        image[0] = 'T';
        return image;
    }

    static std::vector<uint8_t> configFile() {
        std::vector<uint8_t> config(48);
        for (std::size_t i = 0; i < config.size(); ++i) {
            config[i] = static_cast<uint8_t>(0xA0 + i);
        }
        return config;
    }

    void setCodeFile(std::string_view key, const std::vector<uint8_t> &image) {
        // The key doubles as the file name, so a second call for a key replaces its image.
        settings::kovaini::writeString("GALVOR", key, writeFile(std::string(key), image));
    }

    void setConfigFile(unsigned card, const std::vector<uint8_t> &config) {
        settings::kovaini::writeConfigFileName(
            card, writeFile("bsc_cfg." + std::to_string(card), config));
    }

    bool hasLine(const std::string &line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The order of these members counts: the clock must exist before scopedClock and cards, which
    // are built from it.
    testsupport::TempRoot root;
    platform::ManualClock clock{1000};
    platform::ScopedClock scopedClock;
    FakeCards cards;
    std::vector<std::string> lines;
};

}  // namespace kova::galvor::testing
