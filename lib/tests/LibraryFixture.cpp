/*
 * Puts each test on a freshly loaded library and undoes this afterwards. Scoped objects save,
 * replace and put back the environment settings, which have to be in place before the library
 * loads. Reading the debug file back and building command blocks are helpers for the test bodies.
 */
#include "lib/tests/LibraryFixture.h"

#include <stdlib.h>

#include <sstream>

#include "lib/include/vexa32mc.h"
#include "platform/Environment.h"

namespace kova::vexa::testing {

ScopedEnv::ScopedEnv(const char *name, const std::optional<std::string> &value)
    : name_(name), previous_(platform::env::get(name)) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Members are built in declared order, so root_ exists when debug_ takes its path.
LibraryTest::LibraryTest()
    : debug_(platform::env::kDebug, (root_ / "debug.log").string()),
      direct_(platform::env::kDirect, std::nullopt) {
    reload();
}

LibraryTest::~LibraryTest() {
    // Done in the body, while hook_ and driver_ still exist; members are destroyed only after it.
    VEXAInstallWindowHook(nullptr);
    reloadLibrary();
}

void LibraryTest::reload() {
    reloadLibrary({driver_->opener(), {}});
}

void LibraryTest::writeKovaIni(const std::string &text) {
    testsupport::writeFile(root_ / "etc/kova/kova.ini", text);
}

std::vector<std::string> LibraryTest::debugLines() {
    std::istringstream in(testsupport::readFile(root_ / "debug.log"));
    std::vector<std::string> lines;
    const std::string prefix = "kova-debug: ";
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
    }
    return lines;
}

void LibraryTest::installHook() {
    VEXAWindowHook h = hook_.hook();
    ASSERT_EQ(VEXAInstallWindowHook(&h), 1);
}

std::vector<uint8_t> commandBlock(uint8_t command, uint16_t length, uint8_t fill) {
    std::vector<uint8_t> block(VEXA_BLOCK_MAX_SIZE, 0);
    block[VEXA_BLOCK_COMMAND] = command;
    // Low byte first: 0x0123 is stored as 0x23, 0x01.
    block[VEXA_BLOCK_LENGTH] = static_cast<uint8_t>(length & 0xFF);
    block[VEXA_BLOCK_LENGTH + 1] = static_cast<uint8_t>(length >> 8);
    // Fills to the end of the block, whatever length says.
    for (size_t i = VEXA_BLOCK_DATA; i < block.size(); ++i) {
        block[i] = fill;
    }
    return block;
}

}  // namespace kova::vexa::testing
