// LoadCard of the T380 and T440 editions against the card model.
#include "tools/galvor/tests/LoaderFixture.h"

namespace kova::galvor::testing {
namespace {

using Lines = std::vector<std::string>;

// Sets up card 0 as a T380 with its 8 KB window at D000:0000. The image goes under code_440, the
// key this edition shares with the T440. The table tests below call SetUp again for each case, so
// it must restore whatever a case may have changed.
class T380Load : public LoaderFixture {
  protected:
    void SetUp() override {
        cards.add(0, Model::T380);
        setIsaWindow(0);
        setCodeFile("code_440", firmwareImage());
        setConfigFile(0, configFile());
    }
};

TEST_F(T380Load, LoadsTheCardAndReadsTheVersionThroughTheMailbox) {
    Loader loader = makeLoader(galvor380());
    const uint32_t before = clock.tickCount();
    ASSERT_EQ(loader.LoadCard(), 1);
    const std::string codePath = (root / "code_440").string();
    EXPECT_EQ(lines, (Lines{".", "Downloading code...", codePath, "Verifying code...",
                            "Downloading configuration file...",
                            "Code version: BSC V2 test firmware", "Finished loading the card."}));
    EXPECT_EQ(cards.calls, (Lines{"prepare 0", "control 0", "complete 0"}));

    // Card memory as the loader fills it.
    const auto image = firmwareImage();
    const auto config = configFile();
    // Both places hold a jump with its target low byte first: 00 01 is 0x0100, the address where
    // the image begins.
    for (uint32_t at : {0x0000u, 0x0066u}) {
        EXPECT_EQ(cards.peek(0, at), 0xC3);
        EXPECT_EQ(cards.peek(0, at + 1), 0x00);
        EXPECT_EQ(cards.peek(0, at + 2), 0x01);
    }
    EXPECT_EQ(cards.peek(0, 0x0010), 0x20);  // adapter information byte
    // Starts at 1 because the first byte of the configuration file (0xA0 here) is not stored. Its
    // place at 0x10 takes the information byte checked above, and the rest follows at its own
    // offset.
    for (uint32_t i = 1; i < config.size(); ++i) {
        ASSERT_EQ(cards.peek(0, 0x10 + i), config[i]) << i;
    }
    // The image of 0x4000 bytes fills 0x0100 to 0x40FF, so 0x4100 below is the first byte behind
    // it.
    for (uint32_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(cards.peek(0, 0x100 + i), image[i]) << i;
    }
    EXPECT_EQ(cards.peek(0, 0x4100), 0);  // cleared behind the image
    // Window D000:0000, halted before the load, started after it, top page selected last.
    EXPECT_EQ(cards.writesTo(0, 1), (std::vector<uint8_t>{0x08}));
    EXPECT_EQ(cards.writesTo(0, 0), (std::vector<uint8_t>{0x00, 0x04, 0x06}));
    // With a window of 0x2000 bytes the 64 KB of the card make eight pages, and page 7 covers
    // 0xE000 to 0xFFFF. The mailbox is read there after the start, so this page is the one left
    // selected.
    EXPECT_EQ(cards.card(0).page, 7);
    EXPECT_TRUE(cards.card(0).running);
    EXPECT_EQ(cards.card(0).outOfWindowAccesses, 0u);
    // Eight pages cleared one by one; the one-second wait passed on the clock.
    EXPECT_EQ(cards.zeroWindows, 8u);
    EXPECT_GE(clock.tickCount() - before, 1000u);
}

TEST_F(T380Load, AnImageCrossingIntoPageOneWritesThePageRegisterOnceAtTheCrossing) {
    // 0x1F00 bytes from 0x0100 fill page 0; the byte behind them opens page 1.
    setCodeFile("code_440", firmwareImage(0x1F00 + 0x10));
    Loader loader = makeLoader(galvor380());
    ASSERT_EQ(loader.LoadCard(), 1);
    // Clearing pages 0..7, then page 0 for the image, 1 at the crossing, 0 for the compare,
    // 1 at its crossing, 0 for the jumps and configuration, 7 for the mailbox.
    EXPECT_EQ(cards.writesTo(0, 2),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 0, 1, 0, 7}));
    // Image byte 0x1F00 lands at 0x0100 + 0x1F00 = 0x2000, and the last byte, 0x1F0F, at 0x200F.
    // Checking both ends shows that no byte is lost or repeated at the page change.
    EXPECT_EQ(cards.peek(0, 0x2000), firmwareImage(0x1F10)[0x1F00]);
    EXPECT_EQ(cards.peek(0, 0x200F), firmwareImage(0x1F10)[0x1F0F]);
    EXPECT_EQ(cards.card(0).outOfWindowAccesses, 0u);
}

TEST_F(T380Load, WithoutAConfigurationOnlyTheInformationByteIsWritten) {
    // An empty file name means that no configuration is wanted, which gives a warning and still a
    // successful load. A name whose file is missing fails instead, as a case of
    // EveryFailureEndsTheLoadingStage shows.
    settings::kovaini::writeConfigFileName(0, "");
    Loader loader = makeLoader(galvor380());
    ASSERT_EQ(loader.LoadCard(), 1);
    EXPECT_TRUE(hasLine("Warning: no configuration file specified."));
    EXPECT_FALSE(hasLine("Downloading configuration file..."));
    EXPECT_EQ(cards.peek(0, 0x0010), 0x20);
    // Still zero from the clearing of the card memory, as nothing but the information byte was
    // written here.
    EXPECT_EQ(cards.peek(0, 0x0011), 0x00);
}

TEST_F(T380Load, RefusedPreparationGivesOneLineAndNoLoadComplete) {
    // All three results count as a refusal. No stage was opened, so the loader must not send a
    // complete call, and it must not touch the ports of a card it was not given.
    for (int result : {0, 1, 3}) {
        lines.clear();
        cards.calls.clear();
        cards.prepareResults[0] = result;
        Loader loader = makeLoader(galvor380());
        EXPECT_EQ(loader.LoadCard(), 0);
        EXPECT_EQ(lines, (Lines{".", "* Card currently in use or registration failed!"}));
        EXPECT_EQ(cards.calls, (Lines{"prepare 0"})) << result;
        EXPECT_TRUE(cards.portWrites.empty());
    }
}

// One way for a load to fail. The arrange function changes the fixture after SetUp has run, and
// lastLines holds just the tail of the expected messages, so a case need not repeat the lines that
// come before its failure.
struct FailureCase {
    std::string name;
    std::function<void(T380Load &)> arrange;
    Lines lastLines;
};

// Once a card is prepared, LoadCard must end with exactly one complete call, whichever step fails.
// The cases follow the order of the load: card, window, code file, compare, configuration,
// version.
TEST_F(T380Load, EveryFailureEndsTheLoadingStage) {
    const FailureCase cases[] = {
        {"not found",
         [](T380Load &t) { t.cards.add(0, Model::T310A); },
         {"* Orvane T380 card not found at specified I/O port!"}},
        {"segment B000",
         [](T380Load &t) { t.setIsaWindow(0, 0xB000); },
         {"* Invalid segment for shared memory area!"}},
        {"segment F000",
         [](T380Load &t) { t.setIsaWindow(0, 0xF000); },
         {"* Invalid segment for shared memory area!"}},
        {"window size 0",
         [](T380Load &t) { t.setIsaWindow(0, 0xD000, 0, 0); },
         {"* Invalid window size for shared memory area!"}},
        {"window size 0x10000",
         [](T380Load &t) { t.setIsaWindow(0, 0xD000, 0, 0x10000); },
         {"* Invalid window size for shared memory area!"}},
        {"code missing",
         [](T380Load &) { settings::kovaini::writeString("GALVOR", "code_440", "/no/such/file"); },
         {"Downloading code...", "/no/such/file", "* Code file not found!"}},
        {"code is a folder",
         [](T380Load &t) {
             // The path exists but is a folder, which must give the same message as a missing
             // file.
             settings::kovaini::writeString("GALVOR", "code_440", t.root.path().string());
         },
         {"* Code file not found!"}},
        {"memory differs",
         [](T380Load &t) { t.cards.card(0).stuckOffset = 0x1234; },
         {"Verifying code...", "* Code on board is not identical to original!",
          "* Try another memory address."}},
        {"configuration missing",
         [](T380Load &) { settings::kovaini::writeConfigFileName(0, "/no/such/bsc_cfg.0"); },
         {"Downloading configuration file...", "* Configuration file not found!"}},
        {"version unreadable",
         [](T380Load &t) { t.cards.card(0).controlReturnCode = 10; },
         {"* Unable to read Code Version !!!", "cb.return_code = 0xa"}},
        {"firmware rejects",
         [](T380Load &t) { t.cards.card(0).controlReturnCode = 0x1C; },
         {"* Unable to read Code Version !!!", "cb.return_code = 0x1c"}},
        {"garbage code never answers",
         [](T380Load &t) {
             // The card model runs an image only when it starts with 'F'. With 'G' the bytes still
             // compare equal after the download, so the fault first shows when the mailbox gives
             // no answer. The code is then 10, printed as 0xa.
             auto image = t.firmwareImage();
             image[0] = 'G';
             t.setCodeFile("code_440", image);
         },
         {"* Unable to read Code Version !!!", "cb.return_code = 0xa"}},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once for the whole test, so it is called by hand to put back the
        // card, window and files of the previous case. The lines and calls pile up in the fixture
        // and are cleared separately.
        SetUp();
        lines.clear();
        cards.calls.clear();
        c.arrange(*this);
        Loader loader = makeLoader(galvor380());
        EXPECT_EQ(loader.LoadCard(), 0);
        // Must hold before the next check, which steps back from the end of lines by this many
        // entries.
        ASSERT_GE(lines.size(), c.lastLines.size());
        EXPECT_EQ(Lines(lines.end() - c.lastLines.size(), lines.end()), c.lastLines);
        EXPECT_FALSE(hasLine("Finished loading the card."));
        // Stops here when no call was recorded, because back() on an empty vector is undefined.
        ASSERT_FALSE(cards.calls.empty());
        EXPECT_EQ(cards.calls.back(), "complete 0");
        EXPECT_EQ(cards.count("complete 0"), 1u);
    }
}

// The limits follow from the memory layout. The image starts at 0x0100, so 0xFF00 bytes reach
// 0xFFFF and 0xFF01 bytes do not fit. The configuration starts at 0x0010, so 86 bytes end at
// 0x0065, and an 87th would overwrite the jump at 0x0066.
TEST_F(T380Load, FilesTheCardCannotHoldAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::string name;
        std::function<void(T380Load &)> arrange;
        std::string line;
    };
    const Case cases[] = {
        {"image past 0xFFFF", [](T380Load &t) { t.setCodeFile("code_440", firmwareImage(0xFF01)); },
         "* Code file is too large for the card!"},
        {"file of 64 KB", [](T380Load &t) { t.setCodeFile("code_440", firmwareImage(0x10000)); },
         "* Code file is too large for the card!"},
        {"configuration of 87 bytes",
         [](T380Load &t) { t.setConfigFile(0, std::vector<uint8_t>(87, 1)); },
         "* Configuration file is too large for the card!"},
        {"empty configuration", [](T380Load &t) { t.setConfigFile(0, {}); },
         "* Configuration file is empty!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        lines.clear();
        c.arrange(*this);
        // Counted from here, so that only the load itself can raise the counters. Both must stay
        // at zero: the sizes of both files are checked before the card memory is even cleared.
        cards.byteWrites = 0;
        cards.zeroWindows = 0;
        Loader loader = makeLoader(galvor380());
        EXPECT_EQ(loader.LoadCard(), 0);
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ(cards.byteWrites, 0u);
        EXPECT_EQ(cards.zeroWindows, 0u);
        // The card had already been prepared when the file was refused, so the stage still has to
        // be ended.
        EXPECT_EQ(cards.calls.back(), "complete 0");
    }
    // The largest image that fits, and a configuration of 86 bytes, load.
    SetUp();
    setCodeFile("code_440", firmwareImage(0xFF00));
    setConfigFile(0, std::vector<uint8_t>(86, 1));
    Loader loader = makeLoader(galvor380());
    EXPECT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(cards.peek(0, 0xFFFF), firmwareImage(0xFF00)[0xFEFF]);
    EXPECT_EQ(cards.peek(0, 0x0066), 0xC3);  // the NMI jump stays in place
}

TEST_F(T380Load, MissingRegistryValuesAreShownAndCountAsZero) {
    platform::Registry registry;
    // The missing offset reads as 0, which is also the value SetUp had stored, so the load
    // succeeds after the error line.
    ASSERT_TRUE(registry.deleteValue(settings::cardKey(0), "window_offset").ok());
    Loader loader = makeLoader(galvor380());
    EXPECT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(lines[1], "Registry Error: 2");

    // All three missing: segment 0 is invalid.
    lines.clear();
    ASSERT_TRUE(registry.deleteTree(settings::cardKey(0)).ok());
    // The same loader runs again, so the segment of the first load must not stand in for the
    // missing one. Two error lines appear and not three, because the segment check ends the load
    // before a third value is reported.
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(lines, (Lines{".", "Registry Error: 2", "Registry Error: 2",
                            "* Invalid segment for shared memory area!"}));
}

// Uses card 2 to show that the number given to setCard reaches the registry key, the configuration
// file and the driver calls. No window values are stored: this edition depends on HardWareType
// instead.
class T440Load : public LoaderFixture {
  protected:
    void SetUp() override {
        cards.add(2, Model::T440);
        setRegistry(2, "HardWareType", 440);
        setCodeFile("code_440", firmwareImage());
        setConfigFile(2, configFile());
    }
};

TEST_F(T440Load, LoadsWithDirectOffsets) {
    Loader loader = makeLoader(galvor440());
    loader.setCard(2);
    ASSERT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(lines.front(), ".");
    // The last line is the closing message, so the version stands one before it.
    EXPECT_EQ(lines[lines.size() - 2], "Code version: BSC V2 test firmware");
    // The order matters: the card is stopped before its memory is filled and started before the
    // mailbox is asked for the version.
    EXPECT_EQ(cards.calls,
              (Lines{"prepare 2", "stop440 2", "start440 2", "control 2", "complete 2"}));
    // The memory is cleared in one piece and not in eight pages, and the card is reached without
    // any port write, so there is no page register to keep in step.
    EXPECT_EQ(cards.zeroWindows, 1u);
    EXPECT_TRUE(cards.portWrites.empty());
    EXPECT_EQ(cards.peek(2, 0x10), 0x20);
    EXPECT_EQ(cards.peek(2, 0x11), configFile()[1]);
    EXPECT_EQ(cards.peek(2, 0x66), 0xC3);
    EXPECT_EQ(cards.peek(2, 0x100 + 0x3FFF), firmwareImage()[0x3FFF]);
}

// The type is checked before the card is prepared, so not even the "." line appears. Only the low
// 16 bits count: 0x10000 leaves 0 and fails, while 0x101B8 leaves 0x1B8, which is 440, and loads.
TEST_F(T440Load, AnotherHardwareTypeFailsWithoutAnyLine) {
    for (uint32_t type : {380u, 0u, 0x10000u}) {
        setRegistry(2, "HardWareType", type);
        Loader loader = makeLoader(galvor440());
        loader.setCard(2);
        EXPECT_EQ(loader.LoadCard(), 0);
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(cards.calls.empty());
    }
    // 0x101B8 has 440 in its low 16 bits.
    setRegistry(2, "HardWareType", 0x101B8);
    Loader loader = makeLoader(galvor440());
    loader.setCard(2);
    EXPECT_EQ(loader.LoadCard(), 1);
}

// Without pages the image may run past 64 KB of card memory: 0xFFFF bytes from 0x0100 end at
// 0x100FE. One more byte makes the file 0x10000 long, and that is refused.
TEST_F(T440Load, ImageAboveTheIsaLimitFitsButNotSixtyFourKilobytes) {
    setCodeFile("code_440", firmwareImage(0xFFFF));
    Loader loader = makeLoader(galvor440());
    loader.setCard(2);
    EXPECT_EQ(loader.LoadCard(), 1);
    EXPECT_EQ(cards.peek(2, 0x100 + 0xFFFE), firmwareImage(0xFFFF)[0xFFFE]);
    setCodeFile("code_440", firmwareImage(0x10000));
    lines.clear();
    // The second load with the same loader must see the new file, so the image is read afresh on
    // each LoadCard.
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(lines.back(), "* Code file is too large for the card!");
}

TEST_F(T440Load, RefusalAndFailureLines) {
    cards.prepareResults[2] = 1;
    Loader loader = makeLoader(galvor440());
    loader.setCard(2);
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(lines, (Lines{".", "* Card currently in use or registration failed!"}));
    // Without an entry the card is granted again, so the next load gets as far as the mailbox and
    // must end its stage.
    cards.prepareResults.clear();
    cards.card(2).controlReturnCode = 10;
    lines.clear();
    EXPECT_EQ(loader.LoadCard(), 0);
    EXPECT_EQ(lines.back(), "cb.return_code = 0xa");
    EXPECT_EQ(cards.calls.back(), "complete 2");
}

}  // namespace
}  // namespace kova::galvor::testing
