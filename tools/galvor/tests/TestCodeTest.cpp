// The T310/T320 edition: adapter detection, the test code handshake and the whole load.
#include "tools/galvor/tests/LoaderFixture.h"

namespace kova::galvor::testing {
namespace {

using Lines = std::vector<std::string>;

// Stores the window and the files but adds no card, so each test chooses its adapter model. This
// edition needs two programs: the test code that runs first and the firmware.
class T310Load : public LoaderFixture {
  protected:
    void SetUp() override {
        setIsaWindow(0);
        setCodeFile("code_310", firmwareImage());
        setCodeFile("test_code_310", testCodeImage());
        setConfigFile(0, configFile());
    }
};

// The values the control port returns, and what detection should make of them. No adapter means
// that DetectAdapter returns 0.
struct DetectCase {
    std::string name;
    std::vector<uint8_t> reads;  // port 0 answers, in order
    std::optional<Adapter> adapter;
    bool lookingLine;
    std::vector<PortWrite> writes;
};

// The first read can settle the matter: 0x4C or 0x03 is a T310A, 0x5C or 0xA4 is refused. After
// 0xF3 the loader probes. It writes 0 to port 0, and 0xF0 then means a T320. Otherwise it writes 0
// to port 3, and 0xF8 means a T310E.
TEST_F(T310Load, DetectAdapterTellsTheTypesApart) {
    const DetectCase cases[] = {
        {"T310A 0x4C", {0x4C}, Adapter::T310A, false, {}},
        {"T310A 0x03", {0x03}, Adapter::T310A, false, {}},
        {"0x5C", {0x5C}, std::nullopt, false, {}},
        {"T380 0xA4", {0xA4}, std::nullopt, false, {}},
        {"T320", {0xF3, 0xF0}, Adapter::T320, true, {{0, 0, 0x00}}},
        {"T310E", {0xF3, 0xF1, 0xF8}, Adapter::T310E, true, {{0, 0, 0x00}, {0, 3, 0x00}}},
        {"neither", {0xF3, 0xF1, 0xF9}, std::nullopt, true, {{0, 0, 0x00}, {0, 3, 0x00}}},
    };
    for (const DetectCase &c : cases) {
        SCOPED_TRACE(c.name);
        cards.add(0, Model::T310A).scriptedControlReads.assign(c.reads.begin(), c.reads.end());
        cards.portWrites.clear();
        lines.clear();
        Loader loader = makeLoader(galvor310());
        const uint32_t before = clock.tickCount();
        EXPECT_EQ(loader.DetectAdapter(), c.adapter ? 1 : 0);
        if (c.adapter) {
            EXPECT_EQ(loader.adapter(), *c.adapter);
        }
        EXPECT_EQ(hasLine("Looking for T310E or T320..."), c.lookingLine);
        EXPECT_EQ(cards.portWrites, c.writes);
        // Each probe write is followed by a 500 ms wait.
        EXPECT_EQ(clock.tickCount() - before, 500u * c.writes.size());
        // Every scripted answer must have been used, so detection may not stop reading earlier
        // than the case expects.
        EXPECT_TRUE(cards.card(0).scriptedControlReads.empty());
    }
}

// A card model with the time its test code takes, and the speed and information byte that follow
// from them.
struct SpeedCase {
    Model model;
    uint32_t handshakeMs;
    std::string speed;
    uint8_t info;
};

// The longer the handshake, the slower the CPU. The cases sit on the borders: 2222 ms is still
// 8.00 MHz and 2221 ms already 10.00. The information byte joins the type (0x00 T310A, 0x40 T320,
// 0x80 T310E) with a speed number (0, 3, 4 or 5), so a T310E at 10.00 MHz gives 0x80 + 0x04 =
// 0x84.
TEST_F(T310Load, TheHandshakeTimeGivesTheSpeedAndTheInformationByte) {
    const SpeedCase cases[] = {
        {Model::T310A, 2416, "8.00", 0x03},  {Model::T310E, 1943, "10.00", 0x84},
        {Model::T320, 832, "16.00", 0x45},   {Model::T310A, 2222, "8.00", 0x03},
        {Model::T310A, 2221, "10.00", 0x04}, {Model::T310A, 4722, "3.58", 0x00},
        {Model::T320, 7222, "3.58", 0x40},
    };
    for (const SpeedCase &c : cases) {
        SCOPED_TRACE(c.handshakeMs);
        cards.add(0, c.model).handshakeMs = c.handshakeMs;
        lines.clear();
        Loader loader = makeLoader(galvor310());
        ASSERT_EQ(loader.LoadCard(), 1) << ::testing::PrintToString(lines);
        EXPECT_TRUE(hasLine("CPU speed = " + c.speed + " MHz"));
        EXPECT_EQ(loader.adapterInfo(), c.info);
        // The information byte replaces the first byte of the configuration file; the second byte
        // follows unchanged at 0x0011.
        EXPECT_EQ(cards.peek(0, 0x0010), c.info);
        EXPECT_EQ(cards.peek(0, 0x0011), configFile()[1]);
        EXPECT_EQ(cards.card(0).outOfWindowAccesses, 0u);
    }
}

TEST_F(T310Load, AWholeLoadShowsTypeSpeedAndTheImagesVersionText) {
    cards.add(0, Model::T310E);
    Loader loader = makeLoader(galvor310());
    ASSERT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(lines, (Lines{".", "Looking for T310E or T320...", "Found adapter type T310E",
                            "Downloading test code...", "CPU speed = 8.00 MHz",
                            "Downloading code...", "Verifying code...", "Code version: V2.01a",
                            "Downloading configuration file...", "Finished loading the card."}));
    // There is no control call, unlike the T380 load: the version text comes from the image file
    // and not from the mailbox.
    EXPECT_EQ(cards.calls, (Lines{"prepare 0", "complete 0"}));
    // The T310E's run register started the test code and, after it, the firmware.
    EXPECT_EQ(cards.writesTo(0, 3), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x01}));
    EXPECT_TRUE(cards.card(0).running);
    EXPECT_EQ(cards.card(0).program, FakeCard::Program::Firmware);
    EXPECT_EQ(cards.card(0).page, 7);
    EXPECT_EQ(cards.card(0).windowBase, 0x01);
}

// The image ends before 0x3F18, where the version text would be. The label is then printed with
// nothing behind it, and the load goes on.
TEST_F(T310Load, AShortImageShowsAnEmptyVersionText) {
    cards.add(0, Model::T310A);
    setCodeFile("code_310", firmwareImage(0x1000));
    Loader loader = makeLoader(galvor310());
    ASSERT_EQ(loader.LoadCard(), 1);
    EXPECT_TRUE(hasLine("Code version: "));
}

// Each failure must give its own message and still end the stage. The case of 7223 ms is one above
// the slowest time that passes in the speed test, so it counts as no answer.
TEST_F(T310Load, FailuresOfTheTestCode) {
    struct Case {
        std::string name;
        std::function<void(T310Load &)> arrange;
        Lines last;
        // True for failures found before the test code is started, when the card is still halted
        // for the download.
        bool haltedAfterwards;
    };
    const Case cases[] = {
        {"not found",
         [](T310Load &t) { t.cards.add(0, Model::T380); },
         {".", "* Card not found at specified I/O port!"},
         false},
        {"test code missing",
         [](T310Load &) { settings::kovaini::writeString("GALVOR", "test_code_310", ""); },
         {"Downloading test code...", "* Test code file not found!"},
         true},
        {"test code too large",
         [](T310Load &t) { t.setCodeFile("test_code_310", std::vector<uint8_t>(0xFF01, 'T')); },
         {"Downloading test code...", "* Test code file is too large for the card!"},
         true},
        {"not running (1)",
         [](T310Load &t) { t.cards.card(0).testCodeStarts = false; },
         {"* Test code is not running! (1)", "* Try another memory address."},
         false},
        {"not running (2)",
         [](T310Load &t) { t.cards.card(0).testCodeFinishes = false; },
         {"* Test code is not running! (2)"},
         false},
        {"too slow",
         [](T310Load &t) { t.cards.card(0).handshakeMs = 7223; },
         {"* Test code is not running! (2)"},
         false},
        {"wrong serial chip",
         [](T310Load &t) { t.cards.card(0).serialChipOk = false; },
         {"* Wrong serial communications chip!"},
         false},
        {"invalid segment",
         [](T310Load &t) { t.setIsaWindow(0, 0xB000); },
         {"Found adapter type T310A", "* Invalid segment for shared memory area!"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp adds no card here, so this comes before arrange, which changes the card or
        // replaces it with another model.
        cards.add(0, Model::T310A);
        cards.calls.clear();
        lines.clear();
        c.arrange(*this);
        Loader loader = makeLoader(galvor310());
        EXPECT_EQ(loader.LoadCard(), 0);
        ASSERT_GE(lines.size(), c.last.size());
        EXPECT_EQ(Lines(lines.end() - c.last.size(), lines.end()), c.last);
        EXPECT_EQ(cards.calls, (Lines{"prepare 0", "complete 0"}));
        // Left out because no adapter was recognised, so the loader never took control of the
        // card.
        if (c.name != "not found") {
            // After a failed handshake the test code keeps running: no halt follows.
            EXPECT_EQ(!cards.card(0).running, c.haltedAfterwards);
        }
    }
}

TEST_F(T310Load, TheTestCodeOfTheNextCardLandsInPageZero) {
    // A load that ends in the handshake leaves page 0 as the last page written. The next
    // card's page register may hold anything; its test code must still go to page 0.
    cards.add(0, Model::T310A).serialChipOk = false;
    cards.add(1, Model::T310A);
    setIsaWindow(1, 0xC000, 0xA000);
    Loader loader = makeLoader(galvor310());
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(loader.lastPage(), 0);
    // Set between the two loads, so the page the loader remembers (0) differs from the one the
    // card has. If the loader skipped the write because page 0 was already its last page, the test
    // code would land in page 5.
    cards.card(1).page = 5;
    loader.setCard(1);
    EXPECT_EQ(loader.LoadCard(), 1) << ::testing::PrintToString(lines);
    // The first value written to the page register of card 1 must be 0, whatever the loader
    // remembers from card 0.
    EXPECT_EQ(cards.writesTo(1, 2).front(), 0);
}

TEST_F(T310Load, TheWin95FormReadsItsWindowFromKovaIniWithDefaults) {
    // No registry values at all: the Win95 form never looks there.
    platform::Registry registry;
    // Removes the window that SetUp stored. Any look at the registry would now give the error line
    // checked below.
    ASSERT_TRUE(registry.deleteTree(settings::cardKey(0)).ok());
    cards.add(0, Model::T320);
    Loader loader = makeLoader(galvor310_95());
    ASSERT_EQ(loader.LoadCard(), 1) << ::testing::PrintToString(lines);
    EXPECT_FALSE(hasLine("Registry Error: 2"));
    EXPECT_EQ(cards.card(0).windowBase, 0x01);  // 0xD000:0000
    EXPECT_EQ(loader.windowSize(), 0x2000);

    // The section is named after the card, and the values are texts with a 0x prefix. The same
    // loader picks them up, so the window is read again on each load.
    settings::kovaini::writeString("kova0", "window_segment", "0xE000");
    settings::kovaini::writeString("kova0", "window_offset", "0x4000");
    lines.clear();
    ASSERT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(cards.card(0).windowBase, 0x35);
    // A stored "0" is taken as it is and not replaced by the default of 0x2000, so the window
    // check refuses it.
    settings::kovaini::writeString("kova0", "window_size", "0");
    lines.clear();
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(lines.back(), "* Invalid window size for shared memory area!");
}

}  // namespace
}  // namespace kova::galvor::testing
