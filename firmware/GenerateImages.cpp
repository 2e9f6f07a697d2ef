// Writes the firmware images and the test code into a folder; run by the build.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "firmware/ImageFormat.h"

// Exits with 2 for a wrong argument count, 1 at the first image that cannot be built or written,
// and 0 otherwise. Files written before a failure stay in the folder.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kovafwgen FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code ec;
    // The error code overload reports a filesystem error without throwing; a folder that could not
    // be made shows up below as a file that cannot be written.
    std::filesystem::create_directories(folder, ec);
    for (const kova::firmware::NamedImage &named : kova::firmware::releaseImages()) {
        auto image = kova::firmware::buildImage(named.spec);
        if (!image) {
            std::fprintf(stderr, "kovafwgen: invalid image %s\n", named.fileName.c_str());
            return 1;
        }
        std::filesystem::path path = folder / named.fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(image->data()),
                  static_cast<std::streamsize>(image->size()));
        if (!out) {
            std::fprintf(stderr, "kovafwgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
