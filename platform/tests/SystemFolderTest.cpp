/*
 * Checks which roots count as the caller's own private one and which folders below a root may be
 * made or used. The tests change real modes, owners and links inside a temporary root, then ask
 * the paths functions for their verdict and compare the error's code and wording. Giving a folder
 * to another user or group needs root, so those cases are skipped without it. KOVA_ROOT belongs to
 * the whole process, so a scope guard puts it back after each changed value.
 */
#include "platform/SystemFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/Environment.h"
#include "platform/Paths.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::kOtherUser;
using testsupport::TempRoot;

// Sets KOVA_ROOT (or unsets it) for a scope.
class RootValue {
public:
    // The old value is saved in the initialiser, before the body overwrites it; a null value
    // unsets the variable, which differs from setting it to an empty string.
    explicit RootValue(const char *value) : previous_(env::get(env::kRoot)) {
        value ? ::setenv(env::kRoot, value, 1) : ::unsetenv(env::kRoot);
    }
    ~RootValue() {
        previous_ ? ::setenv(env::kRoot, previous_->c_str(), 1) : ::unsetenv(env::kRoot);
    }

private:
    // Empty when the variable was not set before, in which case the destructor unsets it again
    // instead of leaving an empty value.
    std::optional<std::string> previous_;
};

TEST(SystemFolder, ATestRootIsThePrivateRootOfItsCaller) {
    TempRoot root;
    EXPECT_TRUE(paths::isPrivateRoot());
    ::chmod(root.path().c_str(), 0755);  // readable by others is still private
    EXPECT_TRUE(paths::isPrivateRoot());
}

TEST(SystemFolder, RootsThatAreNotTheCallersOwnPrivateRoot) {
    TempRoot root;
    // The link lies beside the root, not inside it, so the test removes it by hand at the end.
    const fs::path link = root.path().string() + "-link";
    fs::create_directory_symlink(root.path(), link);
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::optional<std::string> rootValue;
    };
    // Two cases change only the variable, three change the folder itself, and the last reaches a
    // private folder through a link. In the group case the uid argument of -1 leaves the owner
    // alone, so only the group and its write bit can cause the refusal.
    const Case cases[] = {
        {"KOVA_ROOT unset", [] {}, std::nullopt},
        {"KOVA_ROOT is /", [] {}, std::string("/")},
        {"writable by others", [&] { ::chmod(root.path().c_str(), 0777); }, root.path().string()},
        {"writable by another group",
         [&] {
             ::chmod(root.path().c_str(), 0770);
             ::chown(root.path().c_str(), static_cast<uid_t>(-1), kOtherUser);
         },
         root.path().string()},
        {"owned by another user", [&] { ::chown(root.path().c_str(), kOtherUser, kOtherUser); },
         root.path().string()},
        {"a link to a private root", [] {}, link.string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "owned by another user" ||
            std::string(c.what) == "writable by another group") {
            if (!testsupport::canActAsOtherUser()) {
                continue;  // only root can give a folder away
            }
        }
        ::chmod(root.path().c_str(), 0700);
        ::chown(root.path().c_str(), ::geteuid(), ::getegid());
        // Mode and owner were reset just above, so each case starts from a private root and
        // carries nothing over from the one before.
        c.arrange();
        RootValue value(c.rootValue ? c.rootValue->c_str() : nullptr);
        EXPECT_FALSE(paths::isPrivateRoot());
    }
    ::chmod(root.path().c_str(), 0700);
    ::chown(root.path().c_str(), ::geteuid(), ::getegid());
    fs::remove(link);
}

TEST(SystemFolder, MissingFoldersAreMadeWithMode0755) {
    TempRoot root;
    ::umask(022);
    ASSERT_TRUE(paths::makeRunDir()) << "run/kova";
    ASSERT_TRUE(paths::ensureSystemFolder(paths::machineDir()));
    struct stat info{};
    // lstat does not follow a link, so a symbolic link in the folder's place would fail the
    // directory check below.
    ASSERT_EQ(::lstat(paths::machineDir().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the setuid, setgid and sticky bits in the comparison, so 01755 would fail as
    // well. The umask of 022 set above takes nothing from 0755, whereas 077 would cut it to 0700.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(paths::makeRunDir()) << "an existing run folder of the caller is used";
}

// What another user may have left where a folder of the system goes: each is refused with a
// sentence that names the folder, and nothing is made inside it.
TEST(SystemFolder, FoldersOthersCanChangeAreRefused) {
    if (!testsupport::canActAsOtherUser()) {
        GTEST_SKIP() << "needs root to give folders to another user";
    }
    TempRoot root;
    // Target of the planted link; it must still be empty after each case.
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> plant;
        const char *reason;
        bool passage = false;  // may still be passed through to a folder below it
    };
    const Case cases[] = {
        {"owned by another user",
         [](const fs::path &dir) {
             fs::create_directories(dir);
             ::chown(dir.c_str(), kOtherUser, kOtherUser);
         },
         "belongs to user 65534"},
        {"writable by everyone",
         [](const fs::path &dir) {
             fs::create_directories(dir);
             ::chmod(dir.c_str(), 0777);
         },
         "other users may write to it (mode 0777)"},
        {"writable by another group",
         [](const fs::path &dir) {
             // The owner stays user 0 here, so what is left to object to is the write bit that
             // 0775 gives to a foreign group.
             fs::create_directories(dir);
             ::chown(dir.c_str(), 0, kOtherUser);
             ::chmod(dir.c_str(), 0775);
         },
         "other users may write to it (mode 0775)"},
        {"sticky and writable by everyone",
         [](const fs::path &dir) {
             fs::create_directories(dir);
             ::chmod(dir.c_str(), 01777);
         },
         "other users may write to it (mode 1777)", true},
        {"a link to another folder",
         [&](const fs::path &dir) {
             // Only the parent is made, because the link itself has to take the folder's name.
             fs::create_directories(dir.parent_path());
             fs::create_directory_symlink(outside, dir);
         },
         "is a symbolic link"},
        {"a parent owned by another user",
         [](const fs::path &dir) {
             // The run folder itself is left out: the fault sits one level up, and the refusal
             // must come from checking the parent.
             fs::create_directories(dir.parent_path());
             ::chown(dir.parent_path().c_str(), kOtherUser, kOtherUser);
         },
         "belongs to user 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case planted. remove_all deletes a link without following it,
        // so the outside folder survives.
        fs::remove_all(root / "run");
        c.plant(paths::runDir());
        Status made = paths::makeRunDir();
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, winerror::kAccessDenied);
        EXPECT_NE(made.error().message.find(c.reason), std::string::npos) << made.error().message;
        // This matches the run folder as well as its parent, since the path of the first begins
        // with the path of the second; the parent case needs that.
        EXPECT_NE(made.error().message.find(root.path().string() + "/run"), std::string::npos)
            << made.error().message;
        // Only the sticky case succeeds here: mode 1777 is refused for the run folder itself but
        // accepted on the way to another folder.
        EXPECT_EQ(paths::ensureSystemFolder(paths::machineDir()).ok(), c.passage);
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

// Outside the caller's own private root the folders above the root count too: a root that
// everyone may write to is refused, one in a sticky folder such as /tmp is not.
TEST(SystemFolder, ARootThatIsNotPrivateIsCheckedFromTheTop) {
    TempRoot root;
    ::chmod(root.path().c_str(), 0777);
    Status made = paths::makeRunDir();
    ASSERT_FALSE(made);
    // The colon right after the path proves that the root itself is named, not a folder below it.
    EXPECT_NE(made.error().message.find("refusing to use " + root.path().string() + ":"),
              std::string::npos)
        << made.error().message;
    // The refusal has to come before anything is created.
    EXPECT_FALSE(fs::exists(root / "run"));

    ::chmod(root.path().c_str(), 01777);  // sticky: a passage others cannot rearrange
    // Still not private, so the next call succeeds because the walk from the top accepts a sticky
    // folder, not because the check is skipped.
    EXPECT_FALSE(paths::isPrivateRoot());
    EXPECT_TRUE(paths::makeRunDir());
    ::chmod(root.path().c_str(), 0700);
}

}  // namespace
}  // namespace kova::platform
