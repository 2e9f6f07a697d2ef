/*
 * Gives a test its own root folder through an environment variable, and holds small file and text
 * helpers. The destructor puts back the value the constructor found, so nested objects must go
 * away in reverse order of their creation.
 */
#include "tests/support/TempRoot.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/Environment.h"

namespace kova::testsupport {

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "kova-root-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary root");
    }
    path_ = pattern;
    previous_ = platform::env::get(platform::env::kRoot);
    ::setenv(platform::env::kRoot, path_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (previous_) {
        ::setenv(platform::env::kRoot, previous_->c_str(), 1);
    } else {
        ::unsetenv(platform::env::kRoot);
    }
    // With an error code remove_all reports a failed removal without throwing, which would end the
    // program in a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path binDir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path &path, const std::string &content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kova::testsupport
