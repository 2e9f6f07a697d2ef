/*
 * Checks the accessor that reads, writes and deletes one card's values below the KOVA service key.
 * A CardParameters object can work directly on the registry or on a hive inside an update, where
 * several writes succeed or fail as a unit. Reads have no error result: whatever is missing or
 * does not fit comes back as zero, while writes and deletes return a status. The last test covers
 * the registration of the service key itself.
 */
#include "common/settings/CardParameters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempRoot.h"

namespace kova::settings {
namespace {

using platform::RegData;

class CardParametersTest : public testing::Test {
  protected:
    testsupport::TempRoot root_;
    platform::Registry registry_;
};

TEST_F(CardParametersTest, KeyPathCarriesTheCardNumberInDecimal) {
    EXPECT_EQ(cardKey(0), "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova0");
    EXPECT_EQ(cardKey(15), "SYSTEM\\CurrentControlSet\\Services\\KOVA\\Parameters\\kova15");
}

TEST_F(CardParametersTest, MissingKeyOrValueReadsZero) {
    // The first read meets a missing key. The write then creates the key, so the second read of
    // io_port meets an existing key without that value; both cases must give zero.
    CardParameters card(registry_, 3);
    EXPECT_EQ(card.ReadCardParameter("io_port"), 0u);
    card.WriteCardParameter("window_segment", 0xD000);
    EXPECT_EQ(card.ReadCardParameter("io_port"), 0u);
    EXPECT_EQ(card.ReadCardParameter("window_segment"), 0xD000u);
}

TEST_F(CardParametersTest, WriteCreatesTheKeyAndStoresADword) {
    CardParameters card(registry_, 7);
    card.WriteCardParameter("BusNumber", 0x12345678);
    auto data = registry_.readValue(cardKey(7), "BusNumber");
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(std::get<uint32_t>(*data), 0x12345678u);
    // A fresh object and a lower-case name still find the value, so the data lives in the
    // registry, not in the object, and the case of value names does not count. The next check
    // shows that card 8 does not see card 7's value.
    EXPECT_EQ(CardParameters(registry_, 7).ReadCardParameter("busnumber"), 0x12345678u);
    EXPECT_EQ(CardParameters(registry_, 8).ReadCardParameter("BusNumber"), 0u);
}

TEST_F(CardParametersTest, DeleteRemovesOnlyThatValueAndIgnoresFailures) {
    CardParameters card(registry_, 0);
    card.WriteCardParameter("io_port", 0x360);
    card.WriteCardParameter("window_size", 8192);
    card.DeleteCardParameter("io_port");
    card.DeleteCardParameter("io_port");                      // already gone
    CardParameters(registry_, 9).DeleteCardParameter("CPU");  // no key at all
    EXPECT_EQ(card.ReadCardParameter("io_port"), 0u);
    EXPECT_EQ(card.ReadCardParameter("window_size"), 8192u);
    // Deleting from a card without a key must not create that key as a side effect.
    EXPECT_FALSE(registry_.openKey(cardKey(9)).ok());
}

TEST_F(CardParametersTest, WritesInOneHiveChangeLandTogetherOrNotAtAll) {
    ASSERT_TRUE(registry_
                    .update([](platform::RegistryHive &hive) {
                        CardParameters card(hive, 4);
                        platform::Status first = card.WriteCardParameter("io_port", 0x280);
                        // Returns the first failing status instead of going on, because the status
                        // returned by the callback decides whether update keeps the changes.
                        return first ? card.WriteCardParameter("window_segment", 0xC000) : first;
                    })
                    .ok());
    CardParameters card(registry_, 4);
    EXPECT_EQ(card.ReadCardParameter("io_port"), 0x280u);
    EXPECT_EQ(card.ReadCardParameter("window_segment"), 0xC000u);

    EXPECT_FALSE(registry_
                     .update([](platform::RegistryHive &hive) {
                         // The first write succeeds inside the hive, but the second fails and its
                         // status is what the callback returns. The whole change is dropped, so
                         // io_port still reads 0x280 afterwards and not 0x300.
                         CardParameters inHive(hive, 4);
                         (void)inHive.WriteCardParameter("io_port", 0x300);
                         return inHive.WriteCardParameter("", 1);  // no name: refused
                     })
                     .ok());
    EXPECT_EQ(card.ReadCardParameter("io_port"), 0x280u);
}

TEST_F(CardParametersTest, AWriteTheHiveCannotTakeIsReported) {
    // A folder where the hive's lock file belongs stops every writer, root included.
    std::filesystem::create_directories(registry_.lockFile());
    CardParameters card(registry_, 2);
    platform::Status written = card.WriteCardParameter("CPU", 1);
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().message.find("kova2\\CPU cannot be written"), std::string::npos)
        << written.error().message;
    // Here the hive itself cannot be written, so the delete reports failure. The read below still
    // gives zero, since nothing was stored.
    EXPECT_FALSE(card.DeleteCardParameter("CPU").ok());
    EXPECT_EQ(card.ReadCardParameter("CPU"), 0u);
}

struct TypeCase {
    const char *label;
    RegData stored;
    uint32_t read;
};

void PrintTo(const TypeCase &c, std::ostream *out) {
    *out << c.label;
}

// Adds only the parameter interface, because CardParametersTest already derives from testing::Test
// and TestWithParam would bring in a second copy of that base.
class CardParameterTypeTest : public CardParametersTest,
                              public testing::WithParamInterface<TypeCase> {};

TEST_P(CardParameterTypeTest, StoredTypeIsNotChecked) {
    // Goes through the registry directly, because WriteCardParameter can store nothing but a
    // dword.
    ASSERT_TRUE(registry_.writeValue(cardKey(1), "io_port", GetParam().stored).ok());
    EXPECT_EQ(CardParameters(registry_, 1).ReadCardParameter("io_port"), GetParam().read);
}

// The stored bytes are taken as a little-endian number, with missing upper bytes as zero. "ab" is
// 0x61, 0x62 and reads 0x6261; the bytes 0x60, 0x03 read 0x0360. Data that does not fit into four
// bytes reads as zero instead of being cut: "0x360" has five characters, and its text is not
// parsed as a number either.
INSTANTIATE_TEST_SUITE_P(
    Types, CardParameterTypeTest,
    testing::Values(TypeCase{"Dword", RegData(uint32_t{0x360}), 0x360},
                    TypeCase{"ShortString", RegData(std::string("ab")), 0x00006261},
                    TypeCase{"ThreeCharacterString", RegData(std::string("abc")), 0x00636261},
                    TypeCase{"LongStringDoesNotFit", RegData(std::string("0x360")), 0},
                    TypeCase{"TwoBytes", RegData(std::vector<uint8_t>{0x60, 0x03}), 0x360},
                    TypeCase{"FiveBytesDoNotFit", RegData(std::vector<uint8_t>{1, 2, 3, 4, 5}), 0}),
    [](const testing::TestParamInfo<TypeCase> &info) { return info.param.label; });

TEST_F(CardParametersTest, ServiceRegistrationWritesExactlyThreeValuesInOrder) {
    EXPECT_FALSE(ServiceKeyExists(registry_));
    EXPECT_TRUE(RegisterKovaService(registry_));
    EXPECT_TRUE(ServiceKeyExists(registry_));
    auto values = registry_.values(kServiceKey);
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values->size(), 3u);
    EXPECT_EQ((*values)[0].name, "ErrorControl");
    EXPECT_EQ((*values)[0].data, RegData(uint32_t{1}));
    EXPECT_EQ((*values)[1].name, "Start");
    EXPECT_EQ((*values)[1].data, RegData(uint32_t{2}));
    EXPECT_EQ((*values)[2].name, "Type");
    EXPECT_EQ((*values)[2].data, RegData(uint32_t{1}));
}

}  // namespace
}  // namespace kova::settings
