/*
 * Turns JSON text into a tree of Json values that a test can search by member name. parse makes a
 * reader for one text, and value recurses through objects and arrays while string, take and word
 * consume the smaller pieces. They share the position at_, which is not set back after a failure,
 * so the first false travels up through the callers and parse returns nothing.
 */
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small, strict JSON reader for the tests: objects, arrays, strings (with the escapes the
// writer uses), whole numbers, true, false and null. Anything else, trailing text included,
// makes the whole parse fail.
namespace kova::stat::testing {

// The kind tells which of the fields below carries the value; the others keep their defaults. keys
// and values run in parallel, so keys[i] names values[i].
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    long long number = 0;
    std::string text;
    std::vector<Json> items;
    // An object's member names and values, in order (two lists: a pair cannot hold the
    // incomplete Json).
    std::vector<std::string> keys;
    std::vector<Json> values;

    std::size_t memberCount() const { return keys.size(); }

    // The member of an object; a null value when there is none.
    const Json &operator[](std::string_view key) const {
        // One shared null outlives the call, so the returned reference stays valid and a chained
        // lookup through a missing member gives null again.
        static const Json none;
        // When a name occurs twice, the first one is found.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                return values[i];
            }
        }
        return none;
    }
    // Tells a missing member from one whose value is null, which operator[] cannot.
    bool has(std::string_view key) const {
        for (const std::string &name : keys) {
            if (name == key) {
                return true;
            }
        }
        return false;
    }
};

class JsonReader {
  public:
    static std::optional<Json> parse(std::string_view text) {
        JsonReader reader(text);
        Json value;
        if (!reader.value(value)) {
            return std::nullopt;
        }
        // Blanks may follow the value but nothing else: "{} x" stops at position 3 of 4 and fails.
        reader.blanks();
        if (reader.at_ != text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    void blanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Skips no blanks and does not look past the word: "truex" gives true here, and the x left
    // over makes the caller fail.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) == w) {
            at_ += w.size();
            return true;
        }
        return false;
    }
    bool string(std::string &out) {
        if (!take('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            // Raw control characters are refused, as JSON wants them escaped; the cast keeps bytes
            // from 0x80 up from counting as negative.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            if (e == 'n') {
                out += '\n';
            } else if (e == 't') {
                out += '\t';
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                // The four hex digits become one char: 001f adds the byte 31.
                out += static_cast<char>(std::stoi(std::string(text_.substr(at_, 4)), nullptr, 16));
                at_ += 4;
            } else {
                return false;
            }
        }
        return false;
    }
    // Expects a fresh out: null leaves it as it is, and members and items are appended to what it
    // holds.
    bool value(Json &out) {
        blanks();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            out.kind = Json::Kind::Object;
            if (take('}')) {
                return true;
            }
            // After a comma another member must follow, so {"a":1,} fails when string finds no
            // quote.
            do {
                std::string key;
                Json member;
                if (!string(key) || !take(':') || !value(member)) {
                    return false;
                }
                out.keys.push_back(std::move(key));
                out.values.push_back(std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++at_;
            out.kind = Json::Kind::Array;
            if (take(']')) {
                return true;
            }
            do {
                Json item;
                if (!value(item)) {
                    return false;
                }
                out.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            out.kind = Json::Kind::String;
            return string(out.text);
        }
        if (word("true") || word("false")) {
            out.kind = Json::Kind::Bool;
            // Both words end in e, so the letter before it decides: u in true, s in false. word
            // has just passed at least four characters, so both indexes exist.
            out.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        if (word("null")) {
            return true;
        }
        // Takes an optional minus and digits. "1.5" is read as 1, and the point left over makes
        // the caller fail.
        std::size_t end = at_;
        if (end < text_.size() && text_[end] == '-') {
            ++end;
        }
        const std::size_t digits = end;
        while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) {
            ++end;
        }
        // Reached for a lone minus and also for a character that starts no value at all.
        if (end == digits) {
            return false;
        }
        out.kind = Json::Kind::Number;
        out.number = std::stoll(std::string(text_.substr(at_, end - at_)));
        at_ = end;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace kova::stat::testing
