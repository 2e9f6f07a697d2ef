/*
 * Loads program images into card memory, starts the processor through the card's ports and checks
 * what the running program does to memory seen through the window. The test image is driven by one
 * byte at offset 0, which the host sets to '2' and the program later changes. Firmware images are
 * driven by a mailbox: a command block followed by a flag byte. An image has to be in place before
 * the processor is started, and time passes only when a test advances it.
 */
#include <gtest/gtest.h>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "sim/TestProgram.h"
#include "sim/tests/SimTestMachine.h"

using namespace kova;
using namespace kova::sim;
using kova::sim::testing::placeImage;
using kova::sim::testing::releaseImage;
using kova::sim::testing::TestMachine;

namespace {

constexpr uint16_t kBase = 0x300;

// The extra text follows the card's own keys, so it still belongs to the [card.c] section. Each
// extra line must bring its own newline.
std::string isaMachine(const char *model, const char *extra = "") {
    return std::string("[card.c]\nmodel = ") + model + "\nio_port = 0x300\nwindow = 0xD0000\n" +
           extra;
}

// The loader's CPU speed table: the index for a handshake time.
unsigned speedIndex(uint32_t ms) {
    // The limits are inclusive lower bounds tested from the longest time down, so the first one
    // reached decides: 2611 ms gives 2, while 2610 ms falls through to 3.
    if (ms >= 4722)
        return 0;
    if (ms >= 3611)
        return 1;
    if (ms >= 2611)
        return 2;
    if (ms >= 2222)
        return 3;
    if (ms >= 1666)
        return 4;
    return 5;
}

// Sends READ_CODE_VERSION through a mapping of the mailbox page and returns the flag after
// the exchange and the reply's text.
struct Exchange {
    // 0xEE is neither the 0 of an answered flag nor the 1 of a waiting one, so a field that was
    // not filled in cannot pass for a reply.
    uint8_t flag = 0xEE;
    uint8_t returnCode = 0xEE;
    std::string text;
};

Exchange readCodeVersion(const hw::Mapping &page, uint32_t mailboxBase) {
    using namespace protocol;
    std::vector<uint8_t> block(kBlockHeaderSize, 0);
    block[blockpos::kCommand] = command::kReadCodeVersion;
    EXPECT_TRUE(page.writeBytes(mailboxBase + 1, block).ok());
    // The flag is written last because it is what calls the firmware, which must find the block
    // complete. The reply is read back without advancing time, so the answer has to come during
    // this write.
    EXPECT_TRUE(page.write8(mailboxBase, 1).ok());
    Exchange out;
    out.flag = *page.read8(mailboxBase);
    std::vector<uint8_t> header(kBlockHeaderSize);
    EXPECT_TRUE(page.readBytes(mailboxBase + 1, header).ok());
    out.returnCode = header[blockpos::kReturnCode];
    // The length is stored low byte first: 0x21, 0x00 means 33 bytes, the size of "BSC V2 2.41.0
    // T440 point-to-point".
    uint16_t length = static_cast<uint16_t>(header[1] | (header[2] << 8));
    std::vector<uint8_t> data(length);
    EXPECT_TRUE(page.readBytes(mailboxBase + 0x10, data).ok());
    out.text.assign(data.begin(), data.end());
    return out;
}

}  // namespace

TEST(SimProgram, TestCodeHandshakeLandsInTheBandOfEveryClock) {
    const char *clocks[] = {"3.58", "5", "7.16", "8", "10", "16"};
    // The index serves both as the ClockSpeed value and as the expected table index, so the list
    // of clocks must stay in that order.
    for (unsigned index = 0; index < 6; ++index) {
        SCOPED_TRACE(clocks[index]);
        TestMachine t(
            isaMachine("T310A", (std::string("clock_mhz = ") + clocks[index] + "\n").c_str()));
        CardMemory memory = t.machine().isaCard("c")->memory();
        placeImage(memory, releaseImage("test.310"));
        hw::Mapping window = t.map(0xD0000, 0x2000);
        t.out(kBase, 0x10);
        t.out(kBase, 0x00);
        EXPECT_EQ(*window.read8(0), '1');
        ASSERT_TRUE(window.write8(0, '2').ok());
        uint32_t waited = 0;
        // Steps of 1 ms make the count exact, and the limit ends the loop if the program never
        // answers. It lies well above the table's highest bound, 4722 ms.
        while (*window.read8(0) == '2' && waited < 8000) {
            t.advance(1);
            ++waited;
        }
        EXPECT_EQ(*window.read8(0), '3');
        EXPECT_EQ(waited, TestProgram::handshakeMs(ClockSpeed{index}));
        EXPECT_EQ(speedIndex(waited), index);
    }
}

TEST(SimProgram, EightMegahertzCardLandsInEightPointZero) {
    TestMachine t(isaMachine("T320", "clock_mhz = 8.00\n"));
    EXPECT_EQ(speedIndex(TestProgram::handshakeMs(t.machine().config().isaCards[0].clock)), 3u);
    EXPECT_STREQ(clockText(t.machine().config().isaCards[0].clock), "8.00");
}

TEST(SimProgram, WrongSerialChipAnswersFourAfterTheTime) {
    TestMachine t(isaMachine("T310E", "serial_chip = wrong\n"));
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("test.310"));
    hw::Mapping window = t.map(0xD0000, 0x2000);
    t.out(kBase + 3, 0x01);
    ASSERT_EQ(*window.read8(0), '1');
    ASSERT_TRUE(window.write8(0, '2').ok());
    // The machine text names no clock, so the time of a default ClockSpeed applies. One
    // millisecond before it the byte must still be '2'.
    t.advance(TestProgram::handshakeMs(ClockSpeed{}) - 1);
    EXPECT_EQ(*window.read8(0), '2');
    t.advance(1);
    EXPECT_EQ(*window.read8(0), '4');
}

TEST(SimProgram, HaltingStopsTheTestCodeAtOnce) {
    TestMachine t(isaMachine("T380"));
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("test.310"));
    hw::Mapping window = t.map(0xD0000, 0x2000);
    t.out(kBase, 0x06);
    ASSERT_TRUE(window.write8(0, '2').ok());
    // The halt arrives while the handshake is pending. The 10 seconds that follow exceed the 8000
    // ms allowed for a complete handshake above, so an answer would have shown by then.
    t.out(kBase, 0x04);
    t.advance(10000);
    EXPECT_EQ(*window.read8(0), '2');
    EXPECT_EQ(t.machine().isaCard("c")->processor().state(), "halted");
}

TEST(SimProgram, FirmwareAnswersReadCodeVersionThroughTheMailbox) {
    TestMachine t(isaMachine("T380"));
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("bsc.440"));
    hw::Mapping window = t.map(0xD0000, 0x2000);
    // Selects the page that holds the mailbox. With pages of 0x2000 bytes, page 7 starts at
    // 0xE000, so window offset 0x1000 is card offset 0xF000, where the T440 tests find the flag.
    t.out(kBase + 2, 7);
    t.out(kBase, 0x06);
    EXPECT_EQ(t.machine().isaCard("c")->processor().state(),
              "running firmware BSC V2 2.41.0 T440 point-to-point");
    Exchange reply = readCodeVersion(window, 0x1000);
    EXPECT_EQ(reply.flag, 0);
    EXPECT_EQ(reply.returnCode, 0);
    EXPECT_EQ(reply.text, "BSC V2 2.41.0 T440 point-to-point");
}

TEST(SimProgram, FirmwareAnswersOtherCommandsWithoutData) {
    TestMachine t(isaMachine("T380"));
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("bscmp.310"));
    hw::Mapping window = t.map(0xD0000, 0x2000);
    t.out(kBase + 2, 7);
    t.out(kBase, 0x06);
    // A different command code still gets its flag cleared, so the host is not left waiting; the
    // refusal shows as a non-zero return code at 0x1004, three bytes into the block.
    ASSERT_TRUE(window.write8(0x1001, protocol::command::kReadCodeVersion + 1).ok());
    ASSERT_TRUE(window.write8(0x1000, 1).ok());
    EXPECT_EQ(*window.read8(0x1000), 0);
    EXPECT_NE(*window.read8(0x1004), 0);
}

TEST(SimProgram, FlippedImageByteOrMissingJumpGivesNoMailboxAnswer) {
    struct Case {
        const char *what;
        size_t flip;  // image offset to flip, or SIZE_MAX to break the reset jump instead
    };
    // The offsets count from the start of the image, which is loaded at card offset 0x0100, so
    // 0x2000 ends up at 0x2100. They index the image unchecked and must stay inside it.
    const Case cases[] = {{"descriptor", 0x05},
                          {"code", 0x2000},
                          {"version text", 0x3F18},
                          {"last byte", 0x3FFF},
                          {"reset jump", SIZE_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine t(isaMachine("T380"));
        CardMemory memory = t.machine().isaCard("c")->memory();
        std::vector<uint8_t> image = releaseImage("bsc.440");
        if (c.flip != SIZE_MAX) {
            image[c.flip] ^= 0x40;
        }
        placeImage(memory, image);
        if (c.flip == SIZE_MAX) {
            // Changes the high byte of the jump target: C3 00 01 becomes C3 00 02, which leads to
            // 0x0200 instead of the image at 0x0100.
            memory.write(2, 0x02);
        }
        hw::Mapping window = t.map(0xD0000, 0x2000);
        t.out(kBase + 2, 7);
        t.out(kBase, 0x06);
        EXPECT_EQ(t.machine().isaCard("c")->processor().state(), "running garbage");
        Exchange reply = readCodeVersion(window, 0x1000);
        // The flag was already 1 right after the exchange; five more seconds show that no late
        // answer comes either.
        t.advance(5000);
        EXPECT_EQ(*window.read8(0x1000), 1);
        EXPECT_EQ(reply.flag, 1);
    }
}

TEST(SimProgram, AnInstalledFirmwareFactoryRunsInsteadOfThePlaceholder) {
    // Each kind of call adds to its own decimal digit, so one number tells how often each
    // happened: 111 is one start, one mailbox write and one stop.
    struct Recorder : CardProgram {
        explicit Recorder(int &events) : events_(events) {}
        void start(uint64_t) override { events_ += 1; }
        void stop() override { events_ += 100; }
        void hostWrote(uint64_t) override { events_ += 10; }
        void tick(uint64_t) override {}
        std::optional<uint64_t> nextWakeup() const override { return std::nullopt; }
        std::string describe() const override { return "recorder"; }
        int &events_;
    };
    // The program and the factory hold references to these locals, so they are declared before the
    // machine and outlive it.
    int events = 0;
    MachineOptions options;
    std::string family;
    options.firmware = [&](const ProgramContext &context) {
        family = context.image.versionString;
        return std::make_unique<Recorder>(events);
    };
    TestMachine t(isaMachine("T380"), options);
    placeImage(t.machine().isaCard("c")->memory(), releaseImage("bscmp.440"));
    hw::Mapping window = t.map(0xD0000, 0x2000);
    t.out(kBase, 0x06);
    // A data write does not concern the firmware: it is called only for its mailbox flag.
    ASSERT_TRUE(window.write8(0x100, 1).ok());
    // Advancing by 0 still polls the machine, so work that is due runs without time moving on.
    t.advance(0);
    EXPECT_EQ(events, 1);
    t.out(kBase + 2, 7);  // the mailbox page
    ASSERT_TRUE(window.write8(0x1000, 1).ok());
    t.advance(0);
    EXPECT_EQ(events, 11);
    t.out(kBase, 0x04);
    // Halting calls stop from within the port write; no poll is needed.
    EXPECT_EQ(events, 111);
    EXPECT_EQ(family, "BSC V2 2.41.0 T440 multipoint");
}
