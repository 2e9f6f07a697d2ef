// The memory commands of the debugger: enter, dump and rdump.

#include <cstdio>
#include <optional>

#include "tools/munto/Debugger.h"
#include "tools/munto/DumpRange.h"
#include "tools/munto/Format.h"
#include "tools/munto/Numbers.h"

namespace kova::munto {

namespace {

constexpr uint16_t kLastOffset = kWindowSize - 1;
constexpr uint16_t kDumpLength = 0x80;

uint16_t limitEnd(uint16_t end) {
    return end > kLastOffset ? kLastOffset : end;
}

// A dump file, opened for appending as text. Write errors are kept and told by close().
class FileOut : public TextOut {
  public:
    explicit FileOut(const std::string &name) : file_(std::fopen(name.c_str(), "a")) {}
    ~FileOut() override {
        if (file_) {
            std::fclose(file_);
        }
    }
    FileOut(const FileOut &) = delete;
    FileOut &operator=(const FileOut &) = delete;

    bool isOpen() const { return file_ != nullptr; }
    void write(std::string_view text) override {
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
            failed_ = true;
        }
    }
    // Closes the file; false when something written did not reach it.
    bool close() {
        bool ok = !failed_ && std::ferror(file_) == 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        return ok;
    }

  private:
    std::FILE *file_;
    bool failed_ = false;
};

}  // namespace

void Debugger::enter(const Match &match) {
    std::optional<uint32_t> start = parseHex(match.words[0].word());
    std::vector<uint8_t> data;
    for (size_t i = 1; i < match.words.size(); ++i) {
        std::optional<uint32_t> value = parseHex(match.words[i].word());
        if (!value) {
            start.reset();
            break;
        }
        data.push_back(static_cast<uint8_t>(*value));
    }
    if (!start) {
        usage(Command::enter);
        return;
    }
    // Bytes that would fall past the end of the window are not written.
    uint32_t written = 0;
    while (written < data.size() && uint64_t{*start} + written < kWindowSize) {
        card_.writeByte(cardNumber_, *start + written, data[written]);
        ++written;
    }
    if (written > 0) {
        dumpRange(card_, cardNumber_, console_, console_, static_cast<uint16_t>(*start),
                  static_cast<uint16_t>(*start + written - 1));
    }
}

void Debugger::dump(const Match &match) {
    if (!match.words.empty()) {
        std::optional<uint32_t> start = parseHex(match.words[0].word());
        std::optional<uint32_t> end;
        if (match.words.size() > 1) {
            end = parseHex(match.words[1].word());
        }
        if (!start || (match.words.size() > 1 && !end)) {
            usage(Command::dump);
            return;
        }
        dumpStart_ = static_cast<uint16_t>(*start);
        dumpEnd_ = end ? static_cast<uint16_t>(*end) : static_cast<uint16_t>(*start + 0x7F);
    }
    dumpEnd_ = limitEnd(dumpEnd_);
    if (match.words.size() > 2) {
        dumpToFile(match.words[2].rest);
    } else {
        dumpRange(card_, cardNumber_, console_, console_, dumpStart_, dumpEnd_);
    }
    advanceDumpRange();
}

void Debugger::dumpToFile(std::string_view fileName) {
    std::string name(fileName);
    FileOut file(name);
    if (!file.isOpen()) {
        console_.write("Unable to open file for append - dumping to screen...\n");
        dumpRange(card_, cardNumber_, console_, console_, dumpStart_, dumpEnd_);
        return;
    }
    file.write(format("\nLast set window is %u - dump follows...\n", unsigned{currentWindow_}));
    dumpRange(card_, cardNumber_, console_, file, dumpStart_, dumpEnd_);
    if (file.close()) {
        console_.write("Dump appended to " + name + ".\n");
    } else {
        // Not reported as appended: the file is full or broken and holds less than the dump.
        console_.write("Unable to write the dump to " + name + ".\n");
    }
}

void Debugger::advanceDumpRange() {
    dumpStart_ = static_cast<uint16_t>(dumpEnd_ + 1);
    if (dumpStart_ >= kWindowSize) {
        dumpStart_ = 0;
        dumpEnd_ = kDumpLength - 1;
    } else {
        dumpEnd_ = limitEnd(static_cast<uint16_t>(dumpStart_ + kDumpLength - 1));
    }
}

void Debugger::rdump(const Match &match) {
    std::optional<uint32_t> start = parseHex(match.words[0].word());
    std::optional<uint32_t> end = parseHex(match.words[1].word());
    if (!start || !end) {
        usage(Command::rdump);
        return;
    }
    dumpStart_ = static_cast<uint16_t>(*start);
    dumpEnd_ = limitEnd(static_cast<uint16_t>(*end));
    if (!console_.hasKeys()) {
        // Without a terminal no key can ever stop the repetition: the range is shown once.
        dumpRange(card_, cardNumber_, console_, console_, dumpStart_, dumpEnd_);
        return;
    }
    KeyScope keys(console_);
    while (dumpRange(card_, cardNumber_, console_, console_, dumpStart_, dumpEnd_) ==
           DumpEnd::completed) {
        // A key is also looked for between two dumps, so that a range with no line start in
        // it (5 to 7, or a start above the end) can be stopped too. An empty range waits a
        // little for the key instead of spinning.
        int waitMs = dumpStart_ > dumpEnd_ ? 50 : 0;
        if (pauseForKey(console_, waitMs) == DumpEnd::stopped) {
            break;
        }
    }
}

}  // namespace kova::munto
