/*
 * Carries out the load of one card. LoadCard picks the sequence of the edition's family, which
 * reserves the card, sets up the window on ISA cards, reads the file paths and hands over to
 * DownloadCode; that clears card memory, writes and compares the image, adds jumps and
 * configuration, and starts the processor. Byte access on ISA cards goes through SelectPage, which
 * relies on windowSize_ and on lastPage_ matching the card's page register. One file buffer serves
 * the code and then the configuration, so each is released before the next is read.
 */
#include "tools/galvor/Loader.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <new>

#include "common/protocol/CodeVersion.h"
#include "common/protocol/Commands.h"
#include "common/settings/KovaIni.h"
#include "platform/Clock.h"
#include "tools/galvor/LoaderSettings.h"

namespace kova::galvor {

namespace kini = settings::kovaini;

namespace {

// Time given to the started firmware before readVersionFromMailbox sends it a command; the T310
// family returns before this wait.
constexpr uint32_t kFirmwareStartWaitMs = 1000;
// The address is stored low byte first, so 00 01 means 0x0100. That is kCodeOffset, and the two
// have to change together.
constexpr uint8_t kJump[3] = {0xC3, 0x00, 0x01};  // a Z80 jump to 0x0100

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The length of a file, or nothing when it cannot be told (a missing file is reported by the
// step that opens it).
std::optional<std::uintmax_t> fileSize(const std::string &path) {
    std::error_code ec;
    // The error_code overloads report trouble without throwing. Directories and devices give no
    // size here and are turned away later by LoadFileToMemory.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

std::string_view adapterName(Adapter adapter) {
    switch (adapter) {
        case Adapter::T310A:
            return "T310A";
        case Adapter::T320:
            return "T320";
        case Adapter::T310E:
            return "T310E";
        case Adapter::T380:
            return "T380";
        case Adapter::T440:
            return "T440";
    }
    return "?";
}

// adapter_ has no initialiser in the class, so it gets a value here for steps run before any
// LoadCard. For the T310 family T310A is only a starting value, since loadT310 runs DetectAdapter.
// The edition and the card API are held by reference and must outlive the loader.
Loader::Loader(const Edition &edition, CardApi &cards, MessageSink showMessage)
    : edition_(edition), cards_(cards), showMessage_(std::move(showMessage)) {
    switch (edition.family) {
        case Family::T380:
            adapter_ = Adapter::T380;
            break;
        case Family::T440:
            adapter_ = Adapter::T440;
            break;
        case Family::T310:
            adapter_ = Adapter::T310A;
            break;
    }
}

// Window size, adapter and paths stay those of the previous card until the next load sets them.
void Loader::setCard(uint8_t card) {
    card_ = card;
    lastPage_ = kNoPage;
}

// For steps run on their own: a load replaces the code and configuration paths from the settings
// once it gets that far, and loadT310 the test code path too.
void Loader::setPaths(std::string code, std::string testCode, std::string config) {
    codePath_ = std::move(code);
    testCodePath_ = std::move(testCode);
    configPath_ = std::move(config);
}

int Loader::LoadCard() {
    switch (edition_.family) {
        case Family::T380:
            return loadIsa();
        case Family::T440:
            return loadT440();
        case Family::T310:
            return loadT310();
    }
    return 0;
}

int Loader::loadIsa() {
    show(".");
    // The page register of this card may have been written by anyone since the last load
    // (another card's load, the driver's own paging, the debugger): the first selection of
    // this load writes it whatever the loader last wrote.
    lastPage_ = kNoPage;
    // A refused card has no loading stage to end, so this return skips loadComplete. From here on
    // every path must reach it.
    if (cards_.prepareForLoading(card_) != 2) {
        show("* Card currently in use or registration failed!");
        return 0;
    }
    adapter_ = Adapter::T380;
    adapterInfo_ = kStandardInfoByte;
    int result = 0;
    // The presence test only reads a port, so it comes before HaltCpu: where no T380 answers, no
    // port is written.
    if (!CheckCardPresent()) {
        show("* Orvane T380 card not found at specified I/O port!");
    } else {
        HaltCpu();
        if (readWindow()) {
            codePath_ = readCodePath(edition_.codeKey);
            configPath_ = readConfigPath(card_);
            result = DownloadCode();
        }
    }
    cards_.loadComplete(card_);
    if (result) {
        show("Finished loading the card.");
    }
    return result;
}

int Loader::loadT440() {
    // Only the low 16 bits are compared, so 0x000101B8 passes as well (0x1B8 is 440). Any other
    // type ends the load before a message is shown or a stage begun.
    if ((readHardwareType(card_) & 0xFFFF) != 440) {
        return 0;
    }
    show(".");
    if (cards_.prepareForLoading(card_) != 2) {
        show("* Card currently in use or registration failed!");
        return 0;
    }
    adapter_ = Adapter::T440;
    adapterInfo_ = kStandardInfoByte;
    codePath_ = readCodePath(edition_.codeKey);
    configPath_ = readConfigPath(card_);
    const int result = DownloadCode();
    cards_.loadComplete(card_);
    if (result) {
        show("Finished loading the card.");
    }
    return result;
}

int Loader::loadT310() {
    show(".");
    lastPage_ = kNoPage;
    if (cards_.prepareForLoading(card_) != 2) {
        show("* Card currently in use or registration failed!");
        return 0;
    }
    int result = 0;
    if (!DetectAdapter()) {
        show("* Card not found at specified I/O port!");
    } else {
        show("Found adapter type " + std::string(adapterName(adapter_)));
        HaltCpu();
        if (readWindow()) {
            testCodePath_ = readCodePath(kini::kKeyTestCode310);
            codePath_ = readCodePath(edition_.codeKey);
            configPath_ = readConfigPath(card_);
            // The code is downloaded only after the test code has succeeded. On failure result
            // stays 0 and the stage is still ended below.
            if (ExecuteTestCode()) {
                result = DownloadCode();
            }
        }
    }
    cards_.loadComplete(card_);
    if (result) {
        show("Finished loading the card.");
    }
    return result;
}

// Reads the window values and programs the window base; the processor is already halted by then. A
// registry error is shown, but the value that came with it is still used, and the checks below
// decide whether the load goes on.
bool Loader::readWindow() {
    auto read = [&](std::string_view name) {
        const WindowValue value = readWindowValue(edition_.windowSource, card_, name);
        if (value.registryError) {
            show("Registry Error: " + std::to_string(*value.registryError));
        }
        return value.value;
    };
    const uint32_t segment = read(kini::kKeyWindowSegment);
    const uint32_t offset = read(kini::kKeyWindowOffset);
    // Real-mode address arithmetic: 0xD000 and 0 give 0xD0000, whose upper part 0x0D is in
    // SetWindowBase's table. The largest sum, 0x10FFEF, has 0x10 there and is refused.
    const uint32_t address = (segment & 0xFFFF) * 16 + (offset & 0xFFFF);
    if (!SetWindowBase(address)) {
        show("* Invalid segment for shared memory area!");
        return false;
    }
    // The size is cut to 16 bits, so 0x10000 becomes 0 and is refused by the check that follows.
    windowSize_ = static_cast<uint16_t>(read(kini::kKeyWindowSize) & 0xFFFF);
    return windowSizeUsable();
}

bool Loader::windowSizeUsable() {
    // Pages are card offsets divided by the window size: without a size there are no pages,
    // and nothing may be written.
    if (windowSize_ == 0) {
        show("* Invalid window size for shared memory area!");
        return false;
    }
    return true;
}

// A file without a known size passes, and the step that opens it reports it. LoadFileToMemory
// checks the length again on the open file, which may have changed in between.
bool Loader::filesFit() {
    const std::size_t codeLimit = isIsa() ? kMaxIsaImage : kMaxFile;
    if (auto size = fileSize(codePath_); size && *size > codeLimit) {
        show("* Code file is too large for the card!");
        return false;
    }
    if (auto size = fileSize(configPath_)) {
        if (*size > kMaxConfigFile) {
            show("* Configuration file is too large for the card!");
            return false;
        }
        if (*size == 0) {
            show("* Configuration file is empty!");
            return false;
        }
    }
    return true;
}

int Loader::DownloadCode() {
    // Every file is measured before card memory is touched, so that a file the card cannot
    // hold leaves the card as it was.
    if (!filesFit()) {
        return 0;
    }
    if (isIsa()) {
        // Eight steps, 0 to 0xE000; with a 0x2000 window they select pages 0 to 7. Run bit 0
        // matters on a T320, whose page and run bit share one port: the processor stays halted
        // while its memory is cleared.
        for (uint32_t start = 0; start <= kTopPage; start += 0x2000) {
            SelectPage(start, 0);
            cards_.zeroWindow(card_);
        }
    } else {
        // loadT440 does not call HaltCpu, so the processor is stopped here, before its memory
        // changes.
        cards_.stopT440(card_);
        cards_.zeroWindow(card_);
    }
    show("Downloading code...");
    if (edition_.family != Family::T310) {
        show(codePath_);
    }
    switch (LoadFileToMemory(codePath_, isIsa() ? kMaxIsaImage : kMaxFile)) {
        case kFileLoaded:
            break;
        case kFileNotOpened:
            show("* Code file not found!");
            return 0;
        case kFileNoMemory:
            show("* No memory available to load code!");
            return 0;
        default:
            show("* Code file is too large for the card!");
            return 0;
    }
    // The image starts at 0x0100, above the jumps and the configuration, so the later writes leave
    // the compared bytes alone. An ISA image of the full 0xFF00 bytes ends exactly at 0xFFFF.
    writeImage(kCodeOffset, fileBuffer_.get(), fileLength_);
    show("Verifying code...");
    const bool same = compareImage(kCodeOffset, fileBuffer_.get(), fileLength_);
    freeBuffer();
    if (!same) {
        show("* Code on board is not identical to original!");
        show("* Try another memory address.");
        return 0;
    }
    writeJumps();
    if (edition_.family == Family::T310) {
        // Must come before StartCpu: reading the text selects pages with run bit 0, which would
        // halt a running T320. The result can be ignored because the image form returns 1 in any
        // case.
        ReadCodeVersion();
    }
    if (!writeConfiguration()) {
        return 0;
    }
    StartCpu();
    // With a 0x2000 window 0xE000 is page 7, and a T320 gets 7 * 16 + 1 + 2 = 0x73 on its control
    // port.
    if (isIsa()) {
        // The top page holds the mailbox; the run bit keeps a T320 running meanwhile.
        SelectPage(kTopPage, 1);
        if (edition_.family == Family::T310) {
            return 1;
        }
    }
    platform::clock().sleep(kFirmwareStartWaitMs);
    // For T380 and T440 the version reply decides the load: firmware that returns an error code
    // makes it fail, even though the image compared equal.
    return ReadCodeVersion();
}

void Loader::writeJumps() {
    writeImage(kResetJump, kJump, sizeof kJump);
    writeImage(kNmiJump, kJump, sizeof kJump);
}

bool Loader::writeConfiguration() {
    // No path is a valid setup: the adapter information byte alone is written and the load goes
    // on. A path that cannot be read is an error.
    if (configPath_.empty()) {
        show("Warning: no configuration file specified.");
        writeByteAt(kConfigOffset, adapterInfo_);
        return true;
    }
    show("Downloading configuration file...");
    switch (LoadFileToMemory(configPath_, kMaxConfigFile)) {
        case kFileLoaded:
            break;
        case kFileNotOpened:
            show("* Configuration file not found!");
            return false;
        case kFileNoMemory:
            show("* No memory available to load configuration!");
            return false;
        default:
            show("* Configuration file is too large for the card!");
            return false;
    }
    // Without this check the assignment to the first byte would turn an empty file into a record
    // that is never written, as the length stays 0.
    if (fileLength_ == 0) {
        freeBuffer();
        show("* Configuration file is empty!");
        return false;
    }
    // The adapter information byte takes the place of the record's first byte.
    fileBuffer_[0] = adapterInfo_;
    writeImage(kConfigOffset, fileBuffer_.get(), fileLength_);
    freeBuffer();
    return true;
}

int Loader::LoadFileToMemory(const std::string &path, std::size_t maxLength) {
    // Dropping the old contents first means a failed call leaves no buffer and a length of 0,
    // never the previous file.
    freeBuffer();
    std::FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return kFileNotOpened;
    }
    struct stat info {};
    // The open file is measured, not the path, so the length belongs to the file that is read.
    // fopen can succeed on a directory, which S_ISREG then rejects.
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return kFileNotOpened;
    }
    const auto length = static_cast<std::size_t>(info.st_size);
    if (length > maxLength) {
        std::fclose(file);
        return kFileTooLarge;
    }
    // The nothrow form gives a null pointer, which becomes kFileNoMemory. An empty file still gets
    // one byte, so that success always comes with a buffer.
    fileBuffer_.reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
    if (!fileBuffer_) {
        std::fclose(file);
        return kFileNoMemory;
    }
    const std::size_t read = length == 0 ? 0 : std::fread(fileBuffer_.get(), 1, length, file);
    std::fclose(file);
    // A short read counts as a file that could not be opened; partial contents are not kept.
    if (read != length) {
        freeBuffer();
        return kFileNotOpened;
    }
    fileLength_ = length;
    return kFileLoaded;
}

void Loader::freeBuffer() {
    fileBuffer_.reset();
    fileLength_ = 0;
}

void Loader::writeByteAt(uint32_t offset, uint8_t value) {
    if (isIsa()) {
        // With a 0x2000 window, offset 0x4018 selects page 2 and writes at 0x0018 in the window.
        // The page register is written only when the page changes, so a run of bytes costs one
        // port write per page.
        cards_.writeByte(card_, SelectPage(offset, 0), value);
    } else {
        cards_.writeByte(card_, offset, value);
    }
}

uint8_t Loader::readByteAt(uint32_t offset) {
    if (isIsa()) {
        return cards_.readByte(card_, SelectPage(offset, 0));
    }
    return cards_.readByte(card_, offset);
}

void Loader::writeImage(uint32_t start, const uint8_t *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        writeByteAt(start + static_cast<uint32_t>(i), bytes[i]);
    }
}

// Stops at the first difference; a length of 0 counts as equal.
bool Loader::compareImage(uint32_t start, const uint8_t *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (readByteAt(start + static_cast<uint32_t>(i)) != bytes[i]) {
            return false;
        }
    }
    return true;
}

int Loader::ReadCodeVersion() {
    return edition_.family == Family::T310 ? readVersionFromImage() : readVersionFromMailbox();
}

// Needs running firmware and, on a T380, the top page in the window; DownloadCode arranges both.
// The return code in the block decides, not the value returned by control.
int Loader::readVersionFromMailbox() {
    cb_.setCommand(protocol::command::kReadCodeVersion);
    cb_.setLength(0);
    cards_.control(cb_, card_);
    if (cb_.returnCode() != 0) {
        show("* Unable to read Code Version !!!");
        show("cb.return_code = " + hex(cb_.returnCode()));
        return 0;
    }
    show("Code version: " + protocol::decodeCodeVersion(cb_.data(), cb_.length()));
    return 1;
}

int Loader::readVersionFromImage() {
    std::string text;
    for (uint32_t i = 0; i < 6; ++i) {
        text += static_cast<char>(readByteAt(kVersionTextOffset + i));
    }
    // Cuts at the first zero byte: '2', '.', '1', 0 and two more bytes give "2.1". Without a zero
    // all six characters stay.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    show("Code version: " + text);
    return 1;
}

}  // namespace kova::galvor
