#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kova::testsupport {

// A private system root for one test: a fresh folder under the temporary directory, set as
// KOVA_ROOT for this process (and the processes it starts) while the object lives, and removed
// with everything in it afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // A path under the root.
    std::filesystem::path operator/(const std::string &relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

// The folder of the running program; the build puts every program of the system there.
std::filesystem::path binDir();

// Reads a whole file; empty when missing.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &content);

// The lines of a program's output, without their line ends.
std::vector<std::string> linesOf(const std::string &text);

}  // namespace kova::testsupport
