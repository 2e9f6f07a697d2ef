/*
 * Pins down the text format of the hive file and what Registry does when that file is damaged or
 * may not be written. Some tests write through Registry and compare the file's text; others put a
 * text in place and read it through Registry, and one goes through hiveformat directly. Damaged
 * hives must be refused by reads and writes alike and stay untouched. The access tests run their
 * calls in a child without root's rights, because file modes do not hold root back.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/Registry.h"
#include "platform/RegistryHive.h"
#include "platform/RegistryHiveFormat.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::readFile;
using testsupport::TempRoot;
using testsupport::writeFile;

class RegistryHiveFileTest : public ::testing::Test {
  protected:
    std::filesystem::path hive() const { return root.path() / "var/lib/kova/registry"; }
    // Members are constructed in this order and destroyed in reverse, so the temporary root is
    // there before the registry and outlasts it.
    TempRoot root;
    Registry registry;
};

TEST_F(RegistryHiveFileTest, TheFileIsTheDocumentedText) {
    // Only the deepest key is named, yet its parents appear in the file as key lines of their own.
    ASSERT_TRUE(registry.writeValue("SYSTEM\\Services\\KOVA", "Type", uint32_t{1}));
    ASSERT_TRUE(registry.writeValue("SYSTEM\\Services\\KOVA", "ImagePath",
                                    std::string("\\SystemRoot\\x \"q\"\n")));
    ASSERT_TRUE(registry.writeValue("SYSTEM\\Services\\KOVA\\Parameters", "Pattern",
                                    std::vector<uint8_t>{0x01, 0x02, 0xFF}));
    ASSERT_TRUE(
        registry.writeValue("SYSTEM\\Services\\KOVA\\Parameters", "None", std::vector<uint8_t>{}));
    // Values stand in the order they were written, not sorted: Type comes before ImagePath. A
    // dword has eight hex digits, binary data is lower-case pairs with one blank between them, and
    // empty binary data is still listed. In strings, backslash, quote and newline are escaped.
    EXPECT_EQ(readFile(hive()),
              "KOVA-REGISTRY 1\n"
              "[SYSTEM]\n"
              "[SYSTEM\\Services]\n"
              "[SYSTEM\\Services\\KOVA]\n"
              "\"Type\"=dword:00000001\n"
              "\"ImagePath\"=sz:\"\\\\SystemRoot\\\\x \\\"q\\\"\\n\"\n"
              "[SYSTEM\\Services\\KOVA\\Parameters]\n"
              "\"Pattern\"=binary:01 02 ff\n"
              "\"None\"=binary:\n"
              "END\n");
}

TEST_F(RegistryHiveFileTest, HandWrittenFilesWithCommentsAndUpperCaseHexAreRead) {
    // More is accepted here than is ever written: comments, blank lines, upper-case hex digits, a
    // hex escape for a printable character and a missing newline after END.
    writeFile(hive(),
              "KOVA-REGISTRY 1\n"
              "; written by hand\n"
              "\n"
              "[SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters]\n"
              "\"AutoConfigT440\"=dword:0000000A\n"
              "\"Bytes\"=binary:AB cd\n"
              "\"Text\"=sz:\"tab\\there\\x41\"\n"
              "END");  // no final newline
    EXPECT_EQ(std::get<uint32_t>(*registry.readValue(
                  "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters", "AutoConfigT440")),
              10u);
    EXPECT_EQ(*registry.readValue("SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters", "Bytes"),
              RegData(std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(*registry.readValue("SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters", "Text"),
              RegData(std::string("tab\there") + "A"));
    // The file lists only the deepest key, so this proves that the levels above it are made while
    // reading.
    EXPECT_EQ(*registry.subkeys("SYSTEM\\CurrentControlSet"), std::vector<std::string>{"Services"});
}

TEST_F(RegistryHiveFileTest, FormatAndParseAreInverse) {
    RegistryHive original;
    // A backslash, a quote, a control character and a byte that is not valid UTF-8 must all
    // survive the round trip.
    ASSERT_TRUE(original.writeValue("A\\B", "x", std::string("\\\"\x01\xff")));
    ASSERT_TRUE(original.writeValue("A", "y", uint32_t{0x12345678}));
    // None of these three keys holds a value, so keys must be kept for their own sake.
    ASSERT_TRUE(original.createKey("C\\D\\E"));
    std::string text = hiveformat::format(original);
    auto parsed = hiveformat::parse(text, "hive");
    ASSERT_TRUE(parsed) << parsed.error().message;
    // Comparing the texts is enough to compare the hives: whatever parse lost or changed would
    // show when formatted again.
    EXPECT_EQ(hiveformat::format(*parsed), text);
}

// One broken hive text, with a label that marks its failures in the test output.
struct Damage {
    const char *what;
    std::string content;
    size_t line;  // the line the message must name
};

const Damage kDamages[] = {
    {"empty file", "", 1},
    {"another format", "REGEDIT4\n[A]\nEND\n", 1},
    {"another version", "KOVA-REGISTRY 2\n[A]\nEND\n", 1},
    {"cut before the end marker", "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:00000001\n", 4},
    {"cut inside a line", "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:000", 3},
    {"cut inside the end marker", "KOVA-REGISTRY 1\n[A]\nEN", 3},
    {"text after the end marker", "KOVA-REGISTRY 1\n[A]\nEND\n[B]\n", 4},
    {"value before any key", "KOVA-REGISTRY 1\n\"v\"=dword:00000001\nEND\n", 2},
    {"unknown type", "KOVA-REGISTRY 1\n[A]\n\"v\"=qword:0000000000000001\nEND\n", 3},
    {"short dword", "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:0001\nEND\n", 3},
    {"dword not hex", "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:0000000g\nEND\n", 3},
    {"binary odd digits", "KOVA-REGISTRY 1\n[A]\n\"v\"=binary:01 2\nEND\n", 3},
    {"binary trailing blank", "KOVA-REGISTRY 1\n[A]\n\"v\"=binary:01 \nEND\n", 3},
    {"binary without blanks", "KOVA-REGISTRY 1\n[A]\n\"v\"=binary:0102\nEND\n", 3},
    {"unterminated string", "KOVA-REGISTRY 1\n[A]\n\"v\"=sz:\"abc\nEND\n", 3},
    {"text after a string", "KOVA-REGISTRY 1\n[A]\n\"v\"=sz:\"abc\"x\nEND\n", 3},
    {"unknown escape", "KOVA-REGISTRY 1\n[A]\n\"v\"=sz:\"a\\qb\"\nEND\n", 3},
    {"bad hex escape", "KOVA-REGISTRY 1\n[A]\n\"v\"=sz:\"a\\x4\"\nEND\n", 3},
    {"raw control character", "KOVA-REGISTRY 1\n[A]\n\"v\"=sz:\"a\tb\"\nEND\n", 3},
    {"no equals sign", "KOVA-REGISTRY 1\n[A]\n\"v\" dword:00000001\nEND\n", 3},
    {"no type", "KOVA-REGISTRY 1\n[A]\n\"v\"=00000001\nEND\n", 3},
    {"empty value name", "KOVA-REGISTRY 1\n[A]\n\"\"=dword:00000001\nEND\n", 3},
    {"value listed twice", "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:00000001\n\"V\"=sz:\"\"\nEND\n", 4},
    {"key listed twice", "KOVA-REGISTRY 1\n[A]\n[B]\n[a]\nEND\n", 4},
    {"empty key level", "KOVA-REGISTRY 1\n[A\\\\B]\nEND\n", 2},
    {"unclosed key line", "KOVA-REGISTRY 1\n[A\nEND\n", 2},
    {"empty key line", "KOVA-REGISTRY 1\n[]\nEND\n", 2},
    {"stray line", "KOVA-REGISTRY 1\n[A]\nhello\nEND\n", 3},
    {"carriage returns", "KOVA-REGISTRY 1\r\n[A]\r\nEND\r\n", 1},
};

TEST_F(RegistryHiveFileTest, DamagedHivesAreRefusedAndNeverTouched) {
    for (const Damage &damage : kDamages) {
        SCOPED_TRACE(damage.what);
        writeFile(hive(), damage.content);
        // Taken before the calls, since a writer that saved the same text to a new file would be
        // noticed only by its inode number.
        struct stat before {};
        ASSERT_EQ(::stat(hive().c_str(), &before), 0);
        const std::string where =
            hive().string() + " is damaged at line " + std::to_string(damage.line) + ":";

        auto expectCorrupt = [&](const Error &error) {
            EXPECT_EQ(error.code, winerror::kRegistryCorrupt);
            EXPECT_NE(error.message.find(where), std::string::npos) << error.message;
        };
        // All calls get the same damaged file, readers first. Each must report the damage itself,
        // even where the key or value it asks for is not in the text.
        expectCorrupt(registry.openKey("A").error());
        expectCorrupt(registry.readValue("A", "v").error());
        expectCorrupt(registry.subkeys("").error());
        expectCorrupt(registry.values("A").error());
        uint32_t target = 0;
        const RegQueryEntry table[] = {{"v", &target}};
        expectCorrupt(registry.queryRequired("A", table).error());
        // The changing calls must fail too: going on from an empty or half-read hive would replace
        // the damaged file and lose what it still holds.
        expectCorrupt(registry.writeValue("A", "v", uint32_t{2}).error());
        expectCorrupt(registry.createKey("New").error());
        expectCorrupt(registry.deleteValue("A", "v").error());
        expectCorrupt(registry.deleteKey("A").error());
        expectCorrupt(registry.deleteTree("A").error());

        struct stat after {};
        ASSERT_EQ(::stat(hive().c_str(), &after), 0);
        EXPECT_EQ(readFile(hive()), damage.content);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the hive was replaced";
    }
}

// Runs fn in a child process that may not write what only root could: as root the child
// gives up its privileges first, since root writes through any file mode.
int runUnprivileged(const std::function<int()> &fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, because after giving up the root user the process may no
        // longer change it. Exit code 100 tells a failed switch from the answers 1 and 2 of the
        // tests.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashed gives -1, which no expected answer matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryHiveFileTest, AHiveThatCannotBeWrittenIsAccessDenied) {
    struct Case {
        const char *what;
        mode_t hiveMode;
        mode_t folderMode;
        bool keepLockFile;
    };
    // Each row takes away a different permission. In the second, the writable folder alone would
    // let a new file be renamed over the hive, yet the hive's own read-only mode must still count.
    const Case cases[] = {
        {"read-only hive in a read-only folder", 0444, 0555, true},
        {"read-only hive in a writable folder", 0444, 0777, true},
        {"writable hive in a read-only folder", 0666, 0555, true},
        {"read-only folder without a lock file", 0666, 0555, false},
    };
    for (const char *dir : {"", "var", "var/lib"}) {
        ::chmod((root.path() / dir).c_str(), 0755);  // let the unprivileged child in
    }
    const std::filesystem::path folder = root.path() / "var/lib/kova";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(folder.c_str(), 0755);
        ASSERT_TRUE(registry.writeValue("A", "v", uint32_t{1}));
        // Without the lock file, a writer would first have to create it, which the read-only
        // folder forbids. That must be reported as access denied as well.
        if (!c.keepLockFile) {
            std::filesystem::remove(registry.lockFile());
        }
        const std::string before = readFile(hive());
        ::chmod(hive().c_str(), c.hiveMode);
        ::chmod(folder.c_str(), c.folderMode);

        Registry copy = registry;
        EXPECT_EQ(
            runUnprivileged([&] {
                // The braces run all four calls, in this order, before the loop looks at the first
                // result. A Status is true on success, so a call that went through fails the test
                // just like one with another error code.
                for (Status s : {copy.writeValue("A", "v", uint32_t{2}), copy.deleteValue("A", "v"),
                                 copy.createKey("B"), copy.deleteKey("A")}) {
                    if (s || s.error().code != winerror::kAccessDenied) {
                        return 1;
                    }
                }
                // Reading is still allowed.
                auto read = copy.readValue("A", "v");
                // Value 1 from the setup shows that neither the write of 2 nor the deletions took
                // effect; 2 is the answer when reading fails or gives something else.
                return read && std::get<uint32_t>(*read) == 1 ? 0 : 2;
            }),
            0);
        // Compared from the parent as well, so that a change the child's own reading did not show
        // is still caught.
        EXPECT_EQ(readFile(hive()), before);
    }
    ::chmod(folder.c_str(), 0755);
}

// Here no hive exists yet, so the first write has to make its folders, and the read-only root
// stops it at the topmost one.
TEST_F(RegistryHiveFileTest, AFolderThatCannotBeMadeIsAccessDenied) {
    ::chmod(root.path().c_str(), 0555);  // var/ cannot be created below it
    Registry copy = registry;
    EXPECT_EQ(runUnprivileged([&] {
                  Status s = copy.writeValue("A", "v", uint32_t{1});
                  if (s || s.error().code != winerror::kAccessDenied) {
                      return 1;
                  }
                  // The message has to name the folder that was needed, so the operator can tell
                  // where the permission is missing.
                  return s.error().message.find("var/lib/kova") != std::string::npos ? 0 : 2;
              }),
              0);
    ::chmod(root.path().c_str(), 0700);
    // The failed write must not leave part of the folder path behind.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "var"));
}

}  // namespace
}  // namespace kova::platform
