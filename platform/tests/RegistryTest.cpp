/*
 * Exercises a key and value store kept in one hive file, calling it as other code would and
 * reading back what each call left behind. Every test gets its own temporary root and a registry
 * whose hive file lies beneath it, so a test begins without a hive and builds the keys it needs.
 * Failures are told apart by their Windows error code, and refused calls are often followed by a
 * read that shows the old state still stands. Two tests open a second registry on a path of their
 * own, one to prove that data passes through the file and one to prove that hives are separate.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "tests/support/TempRoot.h"

namespace kova::platform {
namespace {

using testsupport::TempRoot;

// Six levels deep, and most tests that write here create none of them first, so they also rely on
// writeValue making the missing parent keys.
constexpr std::string_view kCard = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova0";

class RegistryTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the root is in place before the
    // registry is made and outlives it.
    TempRoot root;
    Registry registry;
};

TEST_F(RegistryTest, TheHiveLivesUnderTheRoot) {
    EXPECT_EQ(registry.hiveFile(), root.path() / "var/lib/kova/registry");
    // The write has to come before the existence check, because the hive file appears only with
    // the first change.
    ASSERT_TRUE(registry.writeValue(kCard, "io_port", uint32_t{0x360}));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "var/lib/kova/registry"));
}

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
    // The cases sit at the edges of each type: both ends of the 32-bit range, empty text and empty
    // bytes, and bytes on either side of 0x80. The NUL is appended as its own one-character
    // string, since a NUL inside the literal would end the text there.
    const std::vector<std::pair<std::string, RegData>> cases = {
        {"zero", uint32_t{0}},
        {"dword", uint32_t{0x360}},
        {"max", uint32_t{0xFFFFFFFF}},
        {"text", std::string("\\SystemRoot\\System32\\drivers\\kova.SYS")},
        {"empty text", std::string()},
        {"escapes", std::string("quote\" backslash\\ newline\n tab\t cr\r nul") +
                        std::string(1, '\0') + "\x01\x7f end \xc3\xa9"},
        {"bytes", std::vector<uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xFF}},
        {"no bytes", std::vector<uint8_t>{}},
    };
    for (const auto &[name, data] : cases) {
        ASSERT_TRUE(registry.writeValue(kCard, name, data)) << name;
    }
    // A second object on the same path has seen none of the writes, so whatever it returns must
    // have come from the file.
    Registry reopened(root.path() / "var/lib/kova/registry");
    for (const auto &[name, data] : cases) {
        auto read = reopened.readValue(kCard, name);
        ASSERT_TRUE(read) << name << ": " << read.error().message;
        EXPECT_EQ(*read, data) << name;
        // Empty text and empty bytes both carry no content, so the stored type is all that
        // separates them.
        EXPECT_EQ(regTypeOf(*read), regTypeOf(data)) << name;
    }
}

// These are the numbers Windows gives REG_SZ, REG_BINARY and REG_DWORD. They are spelled out here
// so that reordering the enumeration fails the test.
TEST_F(RegistryTest, TypeNumbersAreTheWindowsOnes) {
    EXPECT_EQ(regTypeOf(uint32_t{1}), RegType::Dword);
    EXPECT_EQ(static_cast<uint32_t>(RegType::Dword), 4u);
    EXPECT_EQ(regTypeOf(std::string("x")), RegType::Sz);
    EXPECT_EQ(static_cast<uint32_t>(RegType::Sz), 1u);
    EXPECT_EQ(regTypeOf(std::vector<uint8_t>{}), RegType::Binary);
    EXPECT_EQ(static_cast<uint32_t>(RegType::Binary), 3u);
}

TEST_F(RegistryTest, OverwritingChangesTypeAndData) {
    ASSERT_TRUE(registry.writeValue(kCard, "v", uint32_t{1}));
    ASSERT_TRUE(registry.writeValue(kCard, "v", std::string("one")));
    // Comparing the whole variant checks type and content together; a leftover Dword would differ
    // even before its data is looked at.
    EXPECT_EQ(*registry.readValue(kCard, "v"), RegData(std::string("one")));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(registry.writeValue("SYSTEM\\Services\\KOVA", "ErrorControl", uint32_t{1}));
    // Key and value differ from the first write only in case, so this must land on the same value:
    // the data becomes 3, the count stays 1 and the names stay as first written.
    ASSERT_TRUE(registry.writeValue("system\\SERVICES\\kova", "ERRORCONTROL", uint32_t{3}));

    auto read = registry.readValue("System\\services\\Kova", "errorcontrol");
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<uint32_t>(*read), 3u);

    auto values = registry.values("SYSTEM\\SERVICES\\KOVA");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].name, "ErrorControl");
    EXPECT_EQ(*registry.subkeys("system"), std::vector<std::string>{"Services"});
    EXPECT_EQ(*registry.subkeys("SYSTEM\\services"), std::vector<std::string>{"KOVA"});
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrder) {
    // This order is neither alphabetical nor numeric, and one name has a capital, so an
    // enumeration that sorts in any of those ways fails.
    for (const char *name : {"kova2", "kova0", "Kova10", "kova1"}) {
        ASSERT_TRUE(registry.createKey(std::string("P\\") + name));
    }
    for (const char *name : {"window_size", "io_port", "CPU"}) {
        ASSERT_TRUE(registry.writeValue("P", name, uint32_t{1}));
    }
    ASSERT_TRUE(registry.writeValue("P", "IO_PORT", uint32_t{2}));  // keeps its place
    EXPECT_EQ(*registry.subkeys("P"),
              (std::vector<std::string>{"kova2", "kova0", "Kova10", "kova1"}));
    auto values = registry.values("P");
    ASSERT_TRUE(values);
    std::vector<std::string> names;
    for (const RegValue &value : *values) {
        names.push_back(value.name);
    }
    // Still three names although four writes were made: IO_PORT replaced the data of io_port
    // without moving it to the end or changing its spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"window_size", "io_port", "CPU"}));
}

TEST_F(RegistryTest, CreateKeyTellsWhetherTheKeyWasNew) {
    bool created = false;
    ASSERT_TRUE(registry.createKey("A\\B\\C", &created));
    EXPECT_TRUE(created);
    // The flag is still true from the call before, so this passes only if createKey also writes
    // false when the key exists.
    ASSERT_TRUE(registry.createKey("a\\b\\c", &created));
    EXPECT_FALSE(created);
    // A and A\B exist already; the flag speaks of the last key in the path, not of its parents.
    ASSERT_TRUE(registry.createKey("A\\B\\D", &created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(registry.openKey("A\\B"));
    // The empty path names the root of the hive, which can be opened without having been created.
    EXPECT_TRUE(registry.openKey(""));
}

TEST_F(RegistryTest, MissingHiveIsAnEmptyHive) {
    EXPECT_FALSE(std::filesystem::exists(registry.hiveFile()));
    EXPECT_TRUE(registry.openKey(""));
    EXPECT_TRUE(registry.subkeys("")->empty());
    EXPECT_EQ(registry.openKey("SYSTEM").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.readValue("SYSTEM", "x").error().code, winerror::kFileNotFound);
    // Reads create nothing.
    EXPECT_FALSE(std::filesystem::exists(registry.hiveFile()));
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
    // Makes A exist, so that the A lines below test a missing value and the B lines a missing key.
    // Both give the same code.
    ASSERT_TRUE(registry.writeValue("A", "x", uint32_t{1}));
    EXPECT_EQ(registry.readValue("A", "y").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.readValue("B", "x").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.deleteValue("A", "y").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.deleteValue("B", "x").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.deleteKey("B").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.deleteTree("A\\B").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.subkeys("B").error().code, winerror::kFileNotFound);
    EXPECT_EQ(registry.values("B").error().code, winerror::kFileNotFound);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeysDeleteTreeTakesThemAll) {
    ASSERT_TRUE(registry.writeValue("S\\KOVA\\Parameters\\kova0", "io_port", uint32_t{1}));
    ASSERT_TRUE(registry.writeValue("S\\KOVA", "Start", uint32_t{2}));

    // KOVA still has Parameters below it, so deleteKey must refuse and leave the whole branch in
    // place.
    Status refused = registry.deleteKey("S\\KOVA");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, winerror::kAccessDenied);
    EXPECT_TRUE(registry.openKey("S\\KOVA\\Parameters\\kova0"));

    ASSERT_TRUE(registry.deleteKey("S\\kova\\parameters\\KOVA0"));  // no subkeys: values go too
    EXPECT_EQ(registry.openKey("S\\KOVA\\Parameters\\kova0").error().code, winerror::kFileNotFound);
    EXPECT_TRUE(registry.openKey("S\\KOVA\\Parameters"));

    // Puts a key back below Parameters, so deleteTree has more than one level to take away.
    ASSERT_TRUE(registry.writeValue("S\\KOVA\\Parameters\\kova1", "io_port", uint32_t{1}));
    ASSERT_TRUE(registry.deleteTree("S\\KOVA"));
    EXPECT_EQ(registry.openKey("S\\KOVA").error().code, winerror::kFileNotFound);
    // Only the named key and what lies below it go; the parent stays.
    EXPECT_TRUE(registry.openKey("S"));
    // The root cannot be deleted by either call, even though it can be opened.
    EXPECT_EQ(registry.deleteKey("").error().code, winerror::kAccessDenied);
    EXPECT_EQ(registry.deleteTree("").error().code, winerror::kAccessDenied);
}

TEST_F(RegistryTest, DeleteValueLeavesTheOthers) {
    ASSERT_TRUE(registry.writeValue(kCard, "a", uint32_t{1}));
    ASSERT_TRUE(registry.writeValue(kCard, "b", uint32_t{2}));
    // Deletion matches names without regard to case too: "A" removes "a".
    ASSERT_TRUE(registry.deleteValue(kCard, "A"));
    auto values = registry.values(kCard);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].name, "b");
}

TEST_F(RegistryTest, MalformedPathsAndNamesAreInvalidParameters) {
    // One character over the limit for a key name; the 255 characters created further down are
    // still accepted.
    const std::string tooLong(256, 'k');
    // A leading, trailing or doubled backslash would each leave an empty key name between
    // separators. The other paths hold a name that is too long or a control character, 0x7F
    // included.
    for (std::string path :
         {std::string("\\SYSTEM"), std::string("SYSTEM\\"), std::string("SYSTEM\\\\KOVA"),
          std::string("\\"), tooLong, std::string("A\nB"), std::string("A\x7f")}) {
        EXPECT_EQ(registry.writeValue(path, "v", uint32_t{1}).error().code,
                  winerror::kInvalidParameter)
            << path;
        EXPECT_EQ(registry.openKey(path).error().code, winerror::kInvalidParameter) << path;
        EXPECT_EQ(registry.createKey(path).error().code, winerror::kInvalidParameter) << path;
    }
    EXPECT_TRUE(registry.createKey(std::string(255, 'k')));
    // Value names may not be empty, hold a control character or reach 16384 characters. Reading
    // checks the name as writing does, so a bad name is not reported as a missing value.
    for (std::string name : {std::string(), std::string("a\tb"), std::string(16384, 'v')}) {
        EXPECT_EQ(registry.writeValue("A", name, uint32_t{1}).error().code,
                  winerror::kInvalidParameter);
        EXPECT_EQ(registry.readValue("A", name).error().code, winerror::kInvalidParameter);
    }
    // The root can be opened and listed but takes no values of its own.
    EXPECT_EQ(registry.writeValue("", "v", uint32_t{1}).error().code, winerror::kInvalidParameter);
    // Value names may hold backslashes and blanks; only key paths are split.
    ASSERT_TRUE(registry.writeValue("A", "odd \\ name", uint32_t{7}));
    EXPECT_EQ(std::get<uint32_t>(*registry.readValue("A", "ODD \\ NAME")), 7u);
}

TEST_F(RegistryTest, UpdateAppliesSeveralChangesOrNone) {
    ASSERT_TRUE(registry.update([](RegistryHive &hive) -> Status {
        // The callback returns the first error it meets, since the status it returns decides
        // whether the changes are kept.
        if (Status s = hive.writeValue("A", "x", uint32_t{1}); !s) {
            return s;
        }
        return hive.writeValue("A\\B", "y", std::string("two"));
    }));
    EXPECT_TRUE(registry.readValue("A\\B", "y"));

    // The callback changes x to 99 and then fails. The update must drop that change, so the read
    // at the end still finds 1, and it must hand the callback's error back unaltered.
    Status failed = registry.update([](RegistryHive &hive) -> Status {
        (void)hive.writeValue("A", "x", uint32_t{99});
        return Error{winerror::kAccessDenied, "changed my mind"};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "changed my mind");
    EXPECT_EQ(std::get<uint32_t>(*registry.readValue("A", "x")), 1u);
}

// The driver's ISA query table.
struct IsaTargets {
    // A filler that none of the cases stores, so a target still holding it was never written.
    uint32_t ioPort = 0xDEAD;
    uint32_t segment = 0xDEAD;
    uint32_t offset = 0xDEAD;
    uint32_t size = 0xDEAD;
};

TEST_F(RegistryTest, QueryRequiredStoresInTableOrderUntilTheFirstMissingValue) {
    // One query: what is stored, the code it must give and what each target must hold afterwards.
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, RegData>> stored;
        uint32_t expectedCode;  // 0 for success
        IsaTargets expected;
    };
    const uint32_t u = 0xDEAD;
    // The table's order decides how far a query gets, not the order of storing. In "third missing"
    // the port and segment are filled, the absent offset ends the query, and the size keeps its
    // filler although window_size is stored. A value of the wrong type ends it the same way, but
    // with kInvalidData.
    const std::vector<Case> cases = {
        {"all present",
         {{"io_port", uint32_t{0x360}},
          {"window_segment", uint32_t{0xD000}},
          {"window_offset", uint32_t{0}},
          {"window_size", uint32_t{8192}}},
         0,
         {0x360, 0xD000, 0, 8192}},
        {"stored in another order",
         {{"window_size", uint32_t{8192}},
          {"WINDOW_OFFSET", uint32_t{0x2000}},
          {"io_port", uint32_t{0x250}},
          {"window_segment", uint32_t{0xA000}}},
         0,
         {0x250, 0xA000, 0x2000, 8192}},
        {"third missing",
         {{"io_port", uint32_t{0x360}},
          {"window_segment", uint32_t{0xD000}},
          {"window_size", uint32_t{8192}}},
         winerror::kFileNotFound,
         {0x360, 0xD000, u, u}},
        {"first missing",
         {{"window_segment", uint32_t{0xD000}}},
         winerror::kFileNotFound,
         {u, u, u, u}},
        {"second of another type",
         {{"io_port", uint32_t{0x360}},
          {"window_segment", std::string("0xD000")},
          {"window_offset", uint32_t{0}},
          {"window_size", uint32_t{8192}}},
         winerror::kInvalidData,
         {0x360, u, u, u}},
    };
    for (const Case &c : cases) {
        // The key is made anew here and deleted at the end of each pass, so a value from one case
        // cannot fill a gap in the next.
        ASSERT_TRUE(registry.createKey(kCard));
        for (const auto &[name, data] : c.stored) {
            ASSERT_TRUE(registry.writeValue(kCard, name, data));
        }
        IsaTargets t;
        const RegQueryEntry table[] = {{"io_port", &t.ioPort},
                                       {"window_segment", &t.segment},
                                       {"window_offset", &t.offset},
                                       {"window_size", &t.size}};
        Status result = registry.queryRequired(kCard, table);
        // Turns success into 0, so one comparison covers cases that succeed and cases that fail.
        EXPECT_EQ(result ? 0u : result.error().code, c.expectedCode) << c.what;
        EXPECT_EQ(t.ioPort, c.expected.ioPort) << c.what;
        EXPECT_EQ(t.segment, c.expected.segment) << c.what;
        EXPECT_EQ(t.offset, c.expected.offset) << c.what;
        EXPECT_EQ(t.size, c.expected.size) << c.what;
        ASSERT_TRUE(registry.deleteTree(kCard));
    }
}

TEST_F(RegistryTest, QueryRequiredOnAMissingKeyWritesNothing) {
    uint32_t target = 7;
    // Nothing has been written in this test, so the key itself is missing, not just the value.
    const RegQueryEntry table[] = {{"AutoConfigT440", &target}};
    Status result =
        registry.queryRequired("SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters", table);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, winerror::kFileNotFound);
    EXPECT_EQ(target, 7u);
    // With nothing asked for there is nothing to miss, so an empty table succeeds even on an empty
    // hive.
    EXPECT_TRUE(registry.queryRequired("", {}));
}

TEST_F(RegistryTest, ExplicitHiveFileIsUsedAsGiven) {
    Registry other(root.path() / "elsewhere/hive");
    ASSERT_TRUE(other.writeValue("K", "v", uint32_t{5}));
    // The test never makes the folder "elsewhere"; the first write has to create it along with the
    // file.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "elsewhere/hive"));
    EXPECT_EQ(registry.openKey("K").error().code, winerror::kFileNotFound);
}

}  // namespace
}  // namespace kova::platform
