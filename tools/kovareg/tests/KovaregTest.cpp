/*
 * Checks the kovareg command at two levels. The KovaregParseTest cases call the parsing and
 * printing functions directly, while the KovaregProgramTest cases start the program as a child
 * process and judge its exit status and output. The program tests share a fixture whose TempRoot
 * holds the registry file, and some of them read the same store through Registry to confirm what
 * the program left behind. Setup steps use ASSERT, because the checks after them mean nothing once
 * a set has failed.
 */
#include <gtest/gtest.h>

#include "kova/Version.h"
#include "platform/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"
#include "tools/kovareg/KovaregCommand.h"

namespace kova::kovareg {
namespace {

using platform::RegData;
using platform::Registry;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempRoot;
using testsupport::writeFile;

// Has no machine prefix, since the tests hand the same text both to the program and directly to
// Registry.
constexpr const char *kCard = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova0";

TEST(KovaregParseTest, DwordDataIsDecimalOrHexWithinRange) {
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // The limits are tested from both sides: 4294967295 and 0xffffffff are the largest 32-bit
    // value, and 4294967296 and 0x100000000 are one more. The 23-digit number does not fit in 64
    // bits either, so a parser that adds up digits in a wider integer must still notice the
    // overflow. Blanks around a number are refused, unlike in binary data.
    const Case cases[] = {
        {"0", true, 0},
        {"864", true, 864},
        {"0x360", true, 0x360},
        {"0XD000", true, 0xD000},
        {"0xffffffff", true, 0xFFFFFFFF},
        {"4294967295", true, 0xFFFFFFFF},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"-1", false, 0},
        {"12abc", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"0x1g", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        auto parsed = parseDword(c.text);
        EXPECT_EQ(parsed.ok(), c.ok) << "\"" << c.text << "\"";
        // EXPECT_EQ does not stop the test, so the result is tested again before it is
        // dereferenced; a case that wrongly fails is then reported without reading a missing
        // value.
        if (c.ok && parsed) {
            EXPECT_EQ(*parsed, c.value) << c.text;
        }
    }
}

TEST(KovaregParseTest, OversizedDataIsCutInMessages) {
    // This is 52,428,800 characters of a letter that is no hexadecimal digit, so each of the three
    // calls must refuse it, and a message quoting DATA in full would be just as long.
    const std::string huge(50u << 20, 'g');
    for (const auto &error : {parseDword(huge).error(), parseDword("0x" + huge).error(),
                              parseBinary(huge).error()}) {
        EXPECT_LT(error.message.size(), 400u) << error.message.substr(0, 400);
        // The marker shows that the quoted text was shortened. The failure output is limited to
        // 400 characters too, so that a failing run does not print 50 MiB.
        EXPECT_NE(error.message.find("... ("), std::string::npos) << error.message.substr(0, 400);
    }
}

TEST(KovaregParseTest, BinaryDataIsHexBytesWithOrWithoutBlanks) {
    struct Case {
        const char *text;
        bool ok;
        std::vector<uint8_t> bytes;
    };
    // Blanks may stand between bytes but are not required, and groups may differ in length, as in
    // "0102 ff". Digits must pair up within a group: "01 2" leaves a single digit over and is
    // refused. Empty text is a valid value of no bytes, while "0x01" fails although its length is
    // even, because x is no hexadecimal digit.
    const Case cases[] = {
        {"01 02 ff", true, {0x01, 0x02, 0xFF}},
        {"0102FF", true, {0x01, 0x02, 0xFF}},
        {"  0a  0B ", true, {0x0A, 0x0B}},
        {"0102 ff", true, {0x01, 0x02, 0xFF}},
        {"", true, {}},
        {"1", false, {}},
        {"01 2", false, {}},
        {"0g", false, {}},
        {"01,02", false, {}},
        {"0x01", false, {}},
    };
    for (const Case &c : cases) {
        auto parsed = parseBinary(c.text);
        EXPECT_EQ(parsed.ok(), c.ok) << "\"" << c.text << "\"";
        if (c.ok && parsed) {
            EXPECT_EQ(*parsed, c.bytes) << c.text;
        }
    }
}

TEST(KovaregParseTest, MachinePrefixesAreDropped) {
    EXPECT_EQ(keyBelowMachine("HKEY_LOCAL_MACHINE\\SYSTEM\\X"), "SYSTEM\\X");
    // The prefix is matched without regard to case.
    EXPECT_EQ(keyBelowMachine("hklm\\SYSTEM"), "SYSTEM");
    EXPECT_EQ(keyBelowMachine("HKLM"), "");
    EXPECT_EQ(keyBelowMachine("SYSTEM\\X"), "SYSTEM\\X");
    // HKLM counts as a prefix only when a backslash or the end of the text follows, so a key whose
    // name merely begins with those letters stays whole.
    EXPECT_EQ(keyBelowMachine("HKLMX\\Y"), "HKLMX\\Y");
}

TEST(KovaregParseTest, DataIsPrintedInOneDocumentedForm) {
    // The argument's type selects the form. For a dword the hexadecimal part is padded to eight
    // digits and the decimal part is not: 0x360 is 3*256 + 6*16 = 864.
    EXPECT_EQ(formatData(uint32_t{0x360}), "0x00000360 (864)");
    EXPECT_EQ(formatData(uint32_t{0xFFFFFFFF}), "0xffffffff (4294967295)");
    EXPECT_EQ(formatData(std::string("C:\\x")), "C:\\x");
    EXPECT_EQ(formatData(std::vector<uint8_t>{0x00, 0xAB}), "00 ab");
    EXPECT_EQ(formatData(std::vector<uint8_t>{}), "");
}

// The real program, in a private root.
class KovaregProgramTest : public ::testing::Test {
  protected:
    RunResult kovareg(const std::vector<std::string> &args) {
        return testsupport::run("kovareg", args);
    }
    std::filesystem::path hive() const { return root.path() / "var/lib/kova/registry"; }
    // GoogleTest builds a new fixture object for each test, so each one has its own root and sees
    // no keys from another.
    TempRoot root;
};

TEST_F(KovaregProgramTest, EveryTypeRoundTripsThroughTheHive) {
    struct Case {
        const char *name;
        const char *type;
        const char *data;
        const char *printed;
        RegData stored;
    };
    // The cases share one key, so each set after the first adds to a hive that already holds
    // values. An empty sz still prints its line end, and the type word is accepted in capitals.
    const Case cases[] = {
        {"io_port", "dword", "0x360", "0x00000360 (864)\n", uint32_t{0x360}},
        {"window_size", "dword", "8192", "0x00002000 (8192)\n", uint32_t{8192}},
        {"Path", "sz", "D:\\cfg\\bsc_cfg.0", "D:\\cfg\\bsc_cfg.0\n",
         std::string("D:\\cfg\\bsc_cfg.0")},
        {"Blank", "sz", "", "\n", std::string()},
        {"Pattern", "binary", "01 02 ff", "01 02 ff\n", std::vector<uint8_t>{1, 2, 0xFF}},
        {"Packed", "BINARY", "a0B1", "a0 b1\n", std::vector<uint8_t>{0xA0, 0xB1}},
    };
    for (const Case &c : cases) {
        RunResult set = kovareg({"set", kCard, c.name, c.type, c.data});
        ASSERT_EQ(set.exitCode, 0) << c.name << ": " << set.err;
        RunResult get = kovareg({"get", kCard, c.name});
        ASSERT_EQ(get.exitCode, 0) << c.name << ": " << get.err;
        EXPECT_EQ(get.out, c.printed) << c.name;
        // What the program stored is what the layer reads, under the same root.
        auto read = Registry().readValue(kCard, c.name);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(*read, c.stored) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(hive()));
}

TEST_F(KovaregProgramTest, ListShowsSubkeysThenValues) {
    ASSERT_EQ(
        kovareg({"set", "HKLM\\S\\KOVA\\Parameters", "AutoConfigT440", "dword", "1"}).exitCode, 0);
    // Setting a value in the deeper key is what makes kova0 appear as a subkey of Parameters.
    ASSERT_EQ(
        kovareg({"set", "HKEY_LOCAL_MACHINE\\S\\KOVA\\Parameters\\kova0", "CPU", "dword", "0"})
            .exitCode,
        0);
    // The value holds a real line feed; the listing below must show it as a backslash and an n, to
    // keep the value on one line.
    ASSERT_EQ(kovareg({"set", "S\\KOVA\\Parameters", "Note", "sz", "two\nlines"}).exitCode, 0);
    ASSERT_EQ(kovareg({"set", "S\\KOVA\\Parameters", "Raw", "binary", "00ff"}).exitCode, 0);
    // The sets above spell the key with HKLM, with the full prefix and with none, and this call
    // uses small letters. They must reach the same key, and kova0 must come first although
    // AutoConfigT440 was stored before it.
    RunResult list = kovareg({"list", "s\\kova\\parameters"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out,
              "kova0\\\n"
              "AutoConfigT440    REG_DWORD    0x00000001 (1)\n"
              "Note    REG_SZ    two\\nlines\n"
              "Raw    REG_BINARY    00 ff\n");
    RunResult top = kovareg({"list", "HKLM"});
    EXPECT_EQ(top.out, "S\\\n");
}

TEST_F(KovaregProgramTest, DeleteRemovesValuesKeysAndTreesOnRequest) {
    ASSERT_EQ(kovareg({"set", kCard, "io_port", "dword", "864"}).exitCode, 0);
    ASSERT_EQ(kovareg({"set", kCard, "CPU", "dword", "1"}).exitCode, 0);

    // Deletes io_port under another spelling, so value names are matched without regard to case as
    // well.
    EXPECT_EQ(kovareg({"delete", kCard, "IO_PORT"}).exitCode, 0);
    RunResult gone = kovareg({"get", kCard, "io_port"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("(error 2)"), std::string::npos) << gone.err;

    const char *parameters = "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters";
    // Parameters holds the subkey kova0, so a plain delete must be refused, name the option that
    // would allow it, and leave the subkey in place.
    RunResult refused = kovareg({"delete", parameters});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("(error 5)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--recursive"), std::string::npos) << refused.err;
    EXPECT_TRUE(Registry().openKey(kCard));

    // The key still holds the CPU value. Only subkeys call for --recursive; values go with their
    // key.
    EXPECT_EQ(kovareg({"delete", kCard}).exitCode, 0);
    EXPECT_FALSE(Registry().openKey(kCard));
    // Creates the card's key again, so that the recursive delete has a subkey to remove.
    ASSERT_EQ(kovareg({"set", kCard, "CPU", "dword", "1"}).exitCode, 0);
    EXPECT_EQ(kovareg({"delete", "--recursive", parameters}).exitCode, 0);
    EXPECT_FALSE(Registry().openKey(parameters));
    EXPECT_TRUE(Registry().openKey("SYSTEM\\CurrentControlSet\\Services\\KOVA"));

    // The key is already gone, so status 2 rather than 1 shows that the combination of -r and a
    // value name is refused as a command line, before the registry is asked.
    EXPECT_EQ(kovareg({"delete", "-r", parameters, "CPU"}).exitCode, 2);
}

TEST_F(KovaregProgramTest, BadCommandLinesChangeNothing) {
    const std::vector<std::vector<std::string>> bad = {
        {"set", kCard, "v", "dword", "4294967296"},
        {"set", kCard, "v", "dword", "ten"},
        {"set", kCard, "v", "dword", "-1"},
        {"set", kCard, "v", "qword", "1"},
        {"set", kCard, "v", "binary", "0x01"},
        {"set", kCard, "v", "binary", "123"},
        {"set", kCard, "v", "dword"},
        {"get", kCard},
        {"frobnicate"},
        {},
    };
    for (const auto &args : bad) {
        RunResult result = kovareg(args);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args) << result.err;
        EXPECT_FALSE(result.err.empty());
    }
    // No hive file may exist afterwards, so a bad command line has to be refused before the store
    // is first written.
    EXPECT_FALSE(std::filesystem::exists(hive()));
}

TEST_F(KovaregProgramTest, RegistryRefusalsCarryTheirErrorNumbers) {
    struct Case {
        std::vector<std::string> args;
        const char *code;
    };
    // These command lines are well formed, so the refusal comes from the registry with status 1.
    // The doubled backslash leaves an empty level between A and B, and HKLM alone names the root,
    // which cannot be deleted.
    const Case cases[] = {
        {{"get", kCard, "missing"}, "(error 2)"},
        {{"list", "NoSuchKey"}, "(error 2)"},
        {{"delete", "NoSuchKey"}, "(error 2)"},
        {{"set", "A\\\\B", "v", "dword", "1"}, "(error 87)"},
        {{"delete", "HKLM"}, "(error 5)"},
    };
    for (const Case &c : cases) {
        RunResult result = kovareg(c.args);
        EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(c.args);
        EXPECT_NE(result.err.find(c.code), std::string::npos) << result.err;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the program's name.
        EXPECT_EQ(result.err.rfind("kovareg: ", 0), 0u) << result.err;
    }
}

TEST_F(KovaregProgramTest, ADamagedHiveIsNamedAndKept) {
    // The value line is the third line of this text, which is the position the message must give.
    writeFile(hive(), "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:1\nEND\n");
    RunResult set = kovareg({"set", "A", "w", "dword", "1"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.err.find(hive().string() + " is damaged at line 3"), std::string::npos)
        << set.err;
    EXPECT_NE(set.err.find("(error 1015)"), std::string::npos) << set.err;
    // The set must fail without rewriting the file, so its text is compared in full with what was
    // put there.
    EXPECT_EQ(readFile(hive()), "KOVA-REGISTRY 1\n[A]\n\"v\"=dword:1\nEND\n");
}

TEST_F(KovaregProgramTest, HelpAndVersion) {
    RunResult help = kovareg({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *word : {"set", "get", "list", "delete"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
    }
    // Help is given for set even though its operands are missing, which would otherwise be status
    // 2.
    RunResult setHelp = kovareg({"set", "--help"});
    EXPECT_EQ(setHelp.exitCode, 0);
    EXPECT_NE(setHelp.out.find("DATA"), std::string::npos) << setHelp.out;
    RunResult version = kovareg({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kovareg ") + kova::kVersion + "\n");
}

}  // namespace
}  // namespace kova::kovareg
