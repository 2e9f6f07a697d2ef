#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tools/munto/CardAccess.h"
#include "tools/munto/Console.h"

namespace kova::munto::testing {

// Card memory and ports held in the test. Memory is the card's 64 KB addressed by offset
// alone; the ports answer what the test sets and remember what was written. Every call is
// logged in order.
class MemoryCard : public CardAccess {
  public:
    int setupResult = 1;
    int registerResult = 2;
    std::array<uint8_t, 0x10000> memory{};
    std::array<uint8_t, 4> ports{};
    std::vector<std::string> calls;   // "setup", "register 3", "writePort 2 05", ...
    std::vector<uint32_t> bytesRead;  // offsets, in the order read

    int setup() override {
        calls.push_back("setup");
        return setupResult;
    }
    int cleanup() override {
        calls.push_back("cleanup");
        return 1;
    }
    int registerCard(unsigned card) override {
        calls.push_back("register " + std::to_string(card));
        return registerResult;
    }
    int deregisterCard(unsigned card) override {
        calls.push_back("deregister " + std::to_string(card));
        return 2;
    }
    uint8_t readByte(unsigned, uint32_t offset) override {
        bytesRead.push_back(offset);
        return memory[offset & 0xFFFF];
    }
    void writeByte(unsigned, uint32_t offset, uint8_t value) override {
        calls.push_back("writeByte " + hex(offset, 4) + " " + hex(value, 2));
        memory[offset & 0xFFFF] = value;
    }
    uint8_t readPort(unsigned, uint32_t portOffset) override {
        calls.push_back("readPort " + std::to_string(portOffset));
        return ports.at(portOffset);
    }
    void writePort(unsigned, uint32_t portOffset, uint8_t value) override {
        calls.push_back("writePort " + std::to_string(portOffset) + " " + hex(value, 2));
        ports.at(portOffset) = value;
    }

    // The calls that changed the card (memory and port writes).
    std::vector<std::string> writes() const {
        std::vector<std::string> result;
        for (const auto &call : calls) {
            if (call.rfind("write", 0) == 0) {
                result.push_back(call);
            }
        }
        return result;
    }

    static std::string hex(uint32_t value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", digits, value);
        return text;
    }
};

// A console that plays a script: input lines, and, when it stands for a terminal, keys that
// are pressed after a given number of looks for a key, and the keys that answer each wait.
class ScriptedConsole : public Console {
  public:
    explicit ScriptedConsole(bool terminal = false) : terminal(terminal) {}

    bool terminal;
    std::deque<std::string> lines;
    // A key that is pressed once takeKey has been called `afterLooks` times in all.
    struct Press {
        int afterLooks;
        char key;
    };
    std::deque<Press> presses;
    std::deque<char> answers;  // what each waitKey gets on a terminal
    std::string output;
    int looks = 0;
    int keyDepth = 0;
    int deepest = 0;

    void write(std::string_view text) override { output.append(text); }
    InputLine readLine(size_t maxLength) override {
        if (lines.empty()) {
            return {InputLine::Kind::end, {}};
        }
        std::string line = lines.front();
        lines.pop_front();
        if (line.size() > maxLength) {
            return {InputLine::Kind::tooLong, line.substr(0, maxLength)};
        }
        return {InputLine::Kind::line, line};
    }
    bool hasKeys() const override { return terminal; }
    std::optional<char> takeKey(int) override {
        if (!terminal) {
            return std::nullopt;
        }
        ++looks;
        if (!presses.empty() && presses.front().afterLooks <= looks) {
            char key = presses.front().key;
            presses.pop_front();
            return key;
        }
        return std::nullopt;
    }
    std::optional<char> waitKey() override {
        if (!terminal) {
            InputLine line = readLine(1);
            if (line.kind == InputLine::Kind::end) {
                return std::nullopt;
            }
            return line.text.empty() ? '\n' : line.text[0];
        }
        if (answers.empty()) {
            return std::nullopt;
        }
        char key = answers.front();
        answers.pop_front();
        return key;
    }
    void beginKeys() override { deepest = std::max(deepest, ++keyDepth); }
    void endKeys() override { --keyDepth; }

    // The output so far, and empties it.
    std::string take() {
        std::string text;
        text.swap(output);
        return text;
    }
};

}  // namespace kova::munto::testing
