/*
 * Checks the tester's commands without a window, by the block each one sends and the result line
 * it leaves. A command turns the box texts into a block, and the fake cards keep that block and
 * answer it with the next queued reply, or with return code 0 when none is queued. Queued replies
 * and the reply hook therefore have to be set before the command they answer. The fixture
 * registers a card before each test and keeps its settings under a temporary root.
 */
#include "tools/solka/Tester.h"

#include <gtest/gtest.h>

#include "common/cardselect/ToolSettings.h"
#include "common/cardselect/tests/FakeToolCards.h"
#include "common/protocol/Commands.h"
#include "common/protocol/StationEntry.h"
#include "common/ui/ScriptedUi.h"
#include "tests/support/TempRoot.h"

namespace kova::solka {
namespace {

namespace command = protocol::command;
using cardselect::testing::FakeToolCards;
using cardselect::testing::Reply;
using protocol::TextEnd;

class TesterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty command line names no card, so the default has to be stored before the start.
        // The 2 then shows in the title and in the register call.
        cardselect::ToolSettings("solka.ini").writeDefaultCardNumber(2);
        ASSERT_EQ(tester.start(""), cardselect::CardSession::StartUp::Registered);
    }
    // Valid only once a command has been sent, since back() on an empty list is undefined.
    const protocol::CommandBlock &last() const { return cards.sent.back(); }

    // The order of these members counts: the temporary root exists before the others and goes
    // last, and the tester is built from the cards and the user interface declared above it.
    testsupport::TempRoot root;
    FakeToolCards cards;
    ui::ScriptedUi ui;
    Tester tester{cards, ui};
};

TEST_F(TesterTest, StartsOnTheDefaultCardAndEndsByDeregisteringAndCleaningUp) {
    EXPECT_EQ(tester.title(), "Basic Functions BSC Tester (Card 2)");
    tester.end();
    EXPECT_EQ(cards.calls,
              (std::vector<std::string>{"setup", "register 2", "deregister 2", "cleanup"}));
}

TEST_F(TesterTest, WriteSendsTheBytesStationAndFlags) {
    struct Case {
        bool transparent;
        TextEnd end;
        uint8_t flags;
    };
    // Transparent text is bit 0x01, ETB 0x02 and ITB 0x04, while ETX adds no bit. Transparent with
    // ITB is thus 0x01 + 0x04 = 0x05.
    for (const Case &c : {Case{false, TextEnd::Etx, 0x00}, Case{true, TextEnd::Itb, 0x05},
                          Case{false, TextEnd::Etb, 0x02}, Case{true, TextEnd::Etx, 0x01}}) {
        // A single digit is a full station number, and the double blank counts as one separator,
        // so three bytes go out.
        tester.write(WriteOptions{"3", c.transparent, c.end}, "40 41  42");
        EXPECT_EQ(last().command(), command::kBscWrite);
        EXPECT_EQ(last().bscFlags(), c.flags);
        EXPECT_EQ(last().station(), 3);
        ASSERT_EQ(last().length(), 3);
        EXPECT_EQ(std::vector<uint8_t>(last().payload().begin(), last().payload().end()),
                  (std::vector<uint8_t>{0x40, 0x41, 0x42}));
    }
    EXPECT_EQ(tester.resultLine(), "Return code: 0x00 - The action was performed successfully");

    // For this return code the result line also names the station, written as two hex digits.
    cards.replies.push_back(Reply{0x06, {}});
    tester.write(WriteOptions{"0B"}, "");
    EXPECT_EQ(last().length(), 0);  // an empty text writes a message of length 0
    EXPECT_EQ(tester.resultLine(), "Return code: 0x06 - Station is currently inactive (0B)");
}

TEST_F(TesterTest, BadBoxesSendNothingAndSaySo) {
    tester.write(WriteOptions{"00"}, "40 zz");
    EXPECT_EQ(tester.resultLine(), "Text data: 'zz' is not a hexadecimal byte - nothing was sent");
    tester.read("");
    EXPECT_EQ(tester.resultLine(), "Station Number must be a hexadecimal byte - nothing was sent");
    // The poll address is good and the select address is not, so the message names the second box.
    EXPECT_FALSE(tester.addStation("40", "q", "7F"));
    EXPECT_EQ(tester.resultLine(), "Sel must be a hexadecimal byte - nothing was sent");
    EXPECT_TRUE(cards.sent.empty());
}

TEST_F(TesterTest, ConstantStringsOfOneTo4000Bytes) {
    // The limits are checked from both sides, 0 and 4001. An empty box or one that holds no number
    // gets the same message as a length out of range.
    for (const char *length : {"0", "4001", "", "ten"}) {
        tester.writeConstant(WriteOptions{"00"}, "55", length);
        EXPECT_EQ(tester.resultLine(), kLengthOutOfRange) << length;
    }
    EXPECT_TRUE(cards.sent.empty());

    // 4000 is still allowed. The flags are 0x01 for transparent plus 0x02 for ETB, which makes
    // 0x03.
    tester.writeConstant(WriteOptions{"01", true, TextEnd::Etb}, "A5", "4000");
    ASSERT_EQ(cards.sent.size(), 1u);
    EXPECT_EQ(last().length(), 4000);
    EXPECT_EQ(last().bscFlags(), 0x03);
    EXPECT_EQ(last().station(), 1);
    for (uint8_t byte : last().payload()) {
        ASSERT_EQ(byte, 0xA5);
    }
}

TEST_F(TesterTest, ReadShowsTheFirst19BytesAndTheTextFlags) {
    // The 30 bytes run from 0x40 to 0x5D. The line shows 19 of them, up to 0x40 + 18 = 0x52, then
    // "..." for the rest, but gives the full count of 30.
    std::vector<uint8_t> text(30);
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<uint8_t>(0x40 + i);
    }
    cards.replies.push_back(Reply{0, text});
    // The queued reply brings the return code and the data, and the hook adds the text flags. With
    // neither the ETB nor the ITB bit set, the text counts as ended by ETX.
    cards.onReply = [](protocol::CommandBlock &block) { block.setBscFlags(0x01); };
    tester.read("05");
    EXPECT_EQ(last().station(), 5);
    EXPECT_EQ(tester.resultLine(),
              "Return code: 0x00 - 30 bytes (Transp ETX): 40 41 42 43 44 45 46 47 48 49 4A 4B 4C "
              "4D 4E 4F 50 51 52 ...");

    // A text that fits whole has no "..." and keeps the blank after its last byte.
    cards.replies.push_back(Reply{0, {0xC1, 0xC2}});
    cards.onReply = [](protocol::CommandBlock &block) { block.setBscFlags(0x04); };
    tester.read("05");
    EXPECT_EQ(tester.resultLine(), "Return code: 0x00 - 2 bytes (ITB): C1 C2 ");

    cards.onReply = nullptr;
    cards.replies.push_back(Reply{0x01, {}});
    tester.read("05");
    EXPECT_EQ(tester.resultLine(),
              "Return code: 0x01 - No text message available at this station");
    cards.replies.push_back(Reply{0x0A, {}});
    tester.read("05");
    EXPECT_EQ(tester.resultLine(), "Return code: 0x0A - Hardware timeout error");
}

TEST_F(TesterTest, ModemSignalsBothWays) {
    cards.replies.push_back(Reply{0, {0x08}});  // DCD high, CTS low
    tester.readModemStatus();
    EXPECT_EQ(tester.resultLine(), "Return code: 0x00 - CTS is LOW and DCD is HIGH");

    tester.setModemStatus(true, false);
    EXPECT_EQ(last().command(), command::kSetModemStatus);
    EXPECT_EQ(last().length(), 1);
    EXPECT_EQ(last().data()[0], 0x01);
    // DTR is bit 0x01 and RTS bit 0x02, so both together give 0x03.
    tester.setModemStatus(true, true);
    EXPECT_EQ(last().data()[0], 0x03);
}

TEST_F(TesterTest, AddStationSendsTheAddressesAndGivesTheAssignedNumber) {
    cards.onReply = [](protocol::CommandBlock &block) { block.setStation(0x1C); };
    const auto station = tester.addStation("40", "60", "7F");
    EXPECT_EQ(last().command(), command::kAddStation);
    // The poll, select and device addresses travel in bytes 10 to 12 of the raw block, apart from
    // the three data bytes checked next.
    EXPECT_EQ(last().raw()[10], 0x40);
    EXPECT_EQ(last().raw()[11], 0x60);
    EXPECT_EQ(last().raw()[12], 0x7F);
    ASSERT_EQ(last().length(), 3);
    EXPECT_EQ(last().data()[2], 0x80);
    EXPECT_EQ(station, "1C");
    EXPECT_EQ(tester.resultLine(), "Return code: 0x00 - Successfully added station number 1C (hex)");

    // A refused station gives no number back, so the caller has nothing to put into its station
    // boxes.
    cards.replies.push_back(Reply{0x02, {}});
    EXPECT_FALSE(tester.addStation("40", "60", "7F"));
    EXPECT_EQ(tester.resultLine(), "Return code: 0x02 - The station had already been added");
}

TEST_F(TesterTest, ListActiveNamesTheActiveStationsOfTheFirst19) {
    cards.replies.push_back(Reply{0, {}});
    tester.listActive();
    EXPECT_EQ(tester.resultLine(), "Return code: 0x00 - None");

    std::vector<protocol::StationEntry> entries;
    // Of stations 0 to 20 the even ones are active. The list looks at the first 19 entries, 0 to
    // 18, so the last one named is 18, hex 12. Station 20 is active too but lies beyond them, and
    // "..." stands for what was left out.
    for (uint8_t i = 0; i < 21; ++i) {
        protocol::StationEntry entry;
        entry.station = i;
        entry.flags = (i % 2 == 0) ? protocol::stationflags::kActive : 0;
        entries.push_back(entry);
    }
    cards.replies.push_back(Reply{0, protocol::encodeStationList(entries)});
    tester.listActive();
    EXPECT_EQ(tester.resultLine(),
              "Return code: 0x00 - 00 02 04 06 08 0A 0C 0E 10 12 ...");
}

TEST_F(TesterTest, OpenAndCloseReportAnOpenOrClosedLinkByTheCommand) {
    // The wording of return code 0x01 depends on the command: here an open device, for Close a
    // closed one, for Read a missing text.
    cards.replies.push_back(Reply{0x01, {}});
    tester.open();
    EXPECT_EQ(tester.resultLine(), "Return code: 0x01 - The device is already open");
    cards.replies.push_back(Reply{0x01, {}});
    tester.close();
    EXPECT_EQ(tester.resultLine(), "Return code: 0x01 - The device is already closed");
}

TEST_F(TesterTest, AboutShowsTheInformationBox) {
    tester.about();
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].caption, "About The SOLKAer v1.0nt");
    // rfind from position 0 is a test for the beginning of the text, so what follows the first
    // line is left open.
    EXPECT_EQ(ui.boxes()[0].text.rfind("SOLKA for NT - BSCV2 Tester\n", 0), 0u);
}

}  // namespace
}  // namespace kova::solka
