#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/protocol/CommandBlock.h"
#include "tools/galvor/CardApi.h"
#include "tools/galvor/Edition.h"

// The load sequence: brings one card from reset to running BSC V2 firmware. Every step
// reports a line through the message sink ("* " errors, "Warning: " warnings); all card access
// goes through the API library. Routines return 1 for success and 0 for failure.
namespace kova::galvor {

// The adapter a load is talking to. The T310 family's values are its type byte.
enum class Adapter : uint8_t { T310A = 0x00, T320 = 0x40, T310E = 0x80, T380 = 0x01, T440 = 0x02 };

std::string_view adapterName(Adapter adapter);  // "T310A", "T320", "T310E", "T380", "T440"

// Card memory as the loader fills it.
inline constexpr uint32_t kResetJump = 0x0000;
inline constexpr uint32_t kConfigOffset = 0x0010;
inline constexpr uint32_t kNmiJump = 0x0066;
inline constexpr uint32_t kCodeOffset = 0x0100;
inline constexpr uint32_t kVersionTextOffset = 0x4018;
inline constexpr uint32_t kTopPage = 0xE000;
inline constexpr uint8_t kNoPage = 0xFF;
inline constexpr uint8_t kStandardInfoByte = 0x20;  // adapter information of T380 and T440

// Largest files the loader accepts. A code image on an ISA card must end at 0xFFFF at the
// latest (beyond, its offsets would wrap onto the jumps and the configuration); any file is
// held with a 16-bit length. A configuration longer than 86 bytes would reach the NMI jump at
// 0x0066.
inline constexpr std::size_t kMaxIsaImage = 0x10000 - kCodeOffset;  // 0xFF00
inline constexpr std::size_t kMaxFile = 0xFFFF;
inline constexpr std::size_t kMaxConfigFile = kNmiJump - kConfigOffset;  // 86

// Results of LoadFileToMemory.
enum FileResult : int { kFileLoaded = 0, kFileNotOpened = 1, kFileNoMemory = 2, kFileTooLarge = 3 };

// The CPU speed table of the test code handshake.
uint8_t cpuSpeedIndex(uint32_t handshakeMs);
std::string_view cpuSpeedText(uint8_t index);  // "3.58" ... "16.00"

class Loader {
  public:
    using MessageSink = std::function<void(const std::string &)>;

    Loader(const Edition &edition, CardApi &cards, MessageSink showMessage);

    const Edition &edition() const { return edition_; }

    // The current card. Selecting a card forgets the last page written, so that the first
    // page selection of the next load always writes the page register.
    uint8_t card() const { return card_; }
    void setCard(uint8_t card);

    // The whole sequence for the current card: 1 success, 0 failure. Every loading stage it
    // begins is ended again.
    int LoadCard();

    // The steps, in the edition's form.
    int DownloadCode();
    int LoadFileToMemory(const std::string &path, std::size_t maxLength = kMaxFile);
    uint16_t SelectPage(uint32_t offset, uint8_t runBit = 0);
    int SetWindowBase(uint32_t address);
    void HaltCpu();
    void StartCpu();
    int CheckCardPresent();
    int ReadCodeVersion();
    int DetectAdapter();
    int ExecuteTestCode();

    // State, for the steps run on their own and for tests.
    Adapter adapter() const { return adapter_; }
    void setAdapter(Adapter adapter) { adapter_ = adapter; }
    uint8_t adapterInfo() const { return adapterInfo_; }
    uint16_t windowSize() const { return windowSize_; }
    void setWindowSize(uint16_t size) { windowSize_ = size; }
    uint8_t lastPage() const { return lastPage_; }
    void setPaths(std::string code, std::string testCode, std::string config);
    const std::string &codePath() const { return codePath_; }
    const std::string &configPath() const { return configPath_; }
    std::size_t fileLength() const { return fileLength_; }

  private:
    int loadIsa();
    int loadT440();
    int loadT310();
    bool readWindow();
    bool windowSizeUsable();
    bool filesFit();
    void writePageRegister(uint8_t page, uint8_t runBit);
    void writeImage(uint32_t start, const uint8_t *bytes, std::size_t length);
    bool compareImage(uint32_t start, const uint8_t *bytes, std::size_t length);
    void writeByteAt(uint32_t offset, uint8_t value);
    uint8_t readByteAt(uint32_t offset);
    void writeJumps();
    bool writeConfiguration();
    int readVersionFromMailbox();
    int readVersionFromImage();
    void freeBuffer();
    void show(const std::string &line) { showMessage_(line); }
    bool isIsa() const { return edition_.family != Family::T440; }

    const Edition &edition_;
    CardApi &cards_;
    MessageSink showMessage_;
    uint8_t card_ = 0;
    uint16_t windowSize_ = 0x2000;
    uint8_t lastPage_ = kNoPage;
    Adapter adapter_;
    uint8_t adapterInfo_ = kStandardInfoByte;
    std::string codePath_, testCodePath_, configPath_;
    std::unique_ptr<uint8_t[]> fileBuffer_;
    std::size_t fileLength_ = 0;
    protocol::CommandBlock cb_;
};

}  // namespace kova::galvor
