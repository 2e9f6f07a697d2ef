#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::platform::profile {

// The lines of one profile file, with lookups and edits that keep every line the edit does
// not concern exactly as it was.
class ProfileFile {
public:
    static ProfileFile parse(std::string_view content);
    std::string serialize() const;

    // The value of a key, blanks around it and one pair of enclosing quotes removed;
    // nothing when the section or the key is missing.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;

    void set(std::string_view section, std::string_view key, std::string_view value);
    void erase(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

private:
    struct SectionSpan {
        size_t header;  // index of the "[section]" line
        size_t end;     // index one past the section's last line
    };
    std::optional<SectionSpan> findSection(std::string_view section) const;
    std::optional<size_t> findKey(const SectionSpan &span, std::string_view key) const;

    std::vector<std::string> lines_;
    std::string newline_ = "\n";
    bool endsWithNewline_ = true;
};

}  // namespace kova::platform::profile
