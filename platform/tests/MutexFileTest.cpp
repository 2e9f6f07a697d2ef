#include "platform/MutexFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;
namespace fs = std::filesystem;

// Whatever stands at the path of a mutex file that is not one is replaced by a new mutex
// file; a symbolic link is replaced itself, never followed.
TEST(MutexFile, WhatIsNotAMutexFileIsReplaced) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &path, const fs::path &root)> put;
    };
    const Case cases[] = {
        {"an empty read-only lock file of the flock format",
         [](const fs::path &path, const fs::path &) {
             testsupport::writeFile(path, "");
             ::chmod(path.c_str(), 0444);
         }},
        {"a file of another size",
         [](const fs::path &path, const fs::path &) { testsupport::writeFile(path, "garbage"); }},
        {"a file of the right size without the magic",
         [](const fs::path &path, const fs::path &) {
             testsupport::writeFile(path, std::string(sizeof(mutexfile::Layout), 'x'));
         }},
        {"a symbolic link",
         [](const fs::path &path, const fs::path &root) {
             testsupport::writeFile(root / "target", "kept");
             fs::create_symlink(root / "target", path);
         }},
        {"a named pipe",
         [](const fs::path &path, const fs::path &) { ::mkfifo(path.c_str(), 0600); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        ASSERT_TRUE(paths::ensureRunDir());
        const fs::path path = paths::mutexLockFile("replaced");
        c.put(path, root.path());
        auto mutex = NamedMutex::open("replaced");
        ASSERT_TRUE(mutex.ok()) << mutex.error().message;
        struct stat info{};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, static_cast<off_t>(sizeof(mutexfile::Layout)));
        EXPECT_EQ(info.st_mode & 0777, 0660u);
        EXPECT_EQ(mutex->wait(0), WaitResult::Acquired);
        EXPECT_TRUE(mutex->release());
        if (fs::exists(root / "target")) {
            EXPECT_EQ(testsupport::readFile(root / "target"), "kept");
        }
    }
}

// A mutex file in use is never replaced: a second opening maps the same file, and what the
// first wrote there stays.
TEST(MutexFile, AMutexFileIsOpenedAsItIs) {
    TempRoot root;
    auto first = MutexFile::open("kept");
    ASSERT_TRUE(first.ok()) << first.error().message;
    struct stat before{};
    ASSERT_EQ(::stat(paths::mutexLockFile("kept").c_str(), &before), 0);
    (*first)->layout().slots[5].pred.store(17);
    auto second = MutexFile::open("kept");
    ASSERT_TRUE(second.ok());
    struct stat after{};
    ASSERT_EQ(::stat(paths::mutexLockFile("kept").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ((*second)->layout().slots[5].pred.load(), 17);
}

// What cannot be replaced is refused with a message that names it.
TEST(MutexFile, AFolderAtThePathIsRefused) {
    TempRoot root;
    ASSERT_TRUE(paths::ensureRunDir());
    fs::create_directory(paths::mutexLockFile("folder"));
    auto mutex = NamedMutex::open("folder");
    ASSERT_FALSE(mutex.ok());
    EXPECT_NE(mutex.error().message.find("folder"), std::string::npos) << mutex.error().message;
}

}  // namespace
}  // namespace kova::platform
