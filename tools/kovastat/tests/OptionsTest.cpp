/*
 * Checks how the command lines of kovastat and its exporter are parsed, and what runKovastat
 * prints, sends and returns. The parsing tests compare the options or the exact error text. The
 * KovastatRun tests pass parsed options to a run over fake cards, with a manual clock in place of
 * real time. One reading adds five entries to cards.sent, so its size tells how many readings were
 * made.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Clock.h"
#include "tools/kovastat/Kovastat.h"
#include "tools/kovastat/tests/FakeCards.h"

namespace kova::stat {
namespace {

TEST(StatOptions, CardsJsonWatchAndCount) {
    const auto parsed =
        parseStatOptions({"-3", "--json", "-0", "-3", "--watch", "5", "--count", "2"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // The second -3 adds nothing, and the cards keep the order in which they were typed, not the
    // numeric one.
    EXPECT_EQ(parsed.options->cards, (std::vector<unsigned>{3, 0}));
    EXPECT_TRUE(parsed.options->json);
    EXPECT_EQ(parsed.options->watchSeconds, 5u);
    EXPECT_EQ(parsed.options->count, 2u);

    const auto plain = parseStatOptions({});
    ASSERT_TRUE(plain.options);
    EXPECT_TRUE(plain.options->cards.empty());
    EXPECT_FALSE(plain.options->json);
    EXPECT_FALSE(plain.options->watchSeconds);
}

TEST(StatOptions, RefusedCommandLines) {
    // 16 is one past the last card, and 1x shows that the whole rest of the word must be a number.
    // A bare 0 is refused, since a card is written with a dash.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-16"}, "no card 16 (cards are 0 to 15)"},
        {{"-1x"}, "no card 1x (cards are 0 to 15)"},
        {{"--watch"}, "--watch needs a value"},
        {{"--watch", "0"}, "--watch takes a whole number from 1 to 86400, not '0'"},
        {{"--count", "two"}, "--count takes a whole number from 1 to 86400, not 'two'"},
        {{"--table"}, "unknown argument '--table'"},
        {{"0"}, "unknown argument '0'"},
    };
    for (const auto &[args, error] : cases) {
        const auto parsed = parseStatOptions(args);
        // Every case has at least one word, so args[0] exists.
        EXPECT_FALSE(parsed.options) << args[0];
        EXPECT_EQ(parsed.error, error);
    }
}

TEST(ExporterOptions, LoopbackAndTheDefaultPortUnlessTold) {
    const auto plain = parseExporterOptions({});
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->address, "127.0.0.1");
    EXPECT_EQ(plain.options->port, kDefaultExporterPort);

    const auto told = parseExporterOptions({"--listen", "0.0.0.0", "--port", "0", "-2"});
    ASSERT_TRUE(told.options) << told.error;
    EXPECT_EQ(told.options->address, "0.0.0.0");
    // 0 is accepted as a port, while --watch refuses it as a period.
    EXPECT_EQ(told.options->port, 0);
    EXPECT_EQ(told.options->cards, (std::vector<unsigned>{2}));

    EXPECT_EQ(parseExporterOptions({"--port", "65536"}).error,
              "--port takes a port number from 0 to 65535, not '65536'");
    EXPECT_EQ(parseExporterOptions({"--listen", "::1"}).error,
              "--listen takes an IPv4 address, not '::1'");
    EXPECT_EQ(parseExporterOptions({"--port"}).error, "--port needs a value");
}

TEST(StatHelp, EveryOptionIsExplained) {
    for (const char *option : {"-N", "--json", "--watch", "--count", "--help", "--version"}) {
        // The two spaces ask for an indented entry; a mention after a single space in running text
        // would not satisfy this.
        EXPECT_NE(statHelp().find(std::string("  ") + option), std::string::npos) << option;
    }
    for (const char *option : {"-N", "--listen", "--port", "--help", "--version"}) {
        EXPECT_NE(exporterHelp().find(std::string("  ") + option), std::string::npos) << option;
    }
}

// The order of the members matters: collector refers to cards and locator, and scoped to clock, so
// those are built first and destroyed last.
class KovastatRun : public ::testing::Test {
  protected:
    KovastatRun() { cards.cards[0].link.internalState = 2; }

    testing::FakeCards cards;
    testing::FakeLocator locator;
    FigureCollector collector{cards, locator};
    platform::ManualClock clock;
    platform::ScopedClock scoped{clock};
    std::atomic<bool> stop{false};
    std::ostringstream out;
};

TEST_F(KovastatRun, OneReadingWithoutWatch) {
    EXPECT_EQ(runKovastat(*parseStatOptions({}).options, collector, out, true, stop), kExitOk);
    EXPECT_EQ(cards.sent.size(), 5u);
    // The fourth argument is true, as in the terminal test below, yet a single reading leaves the
    // screen alone.
    EXPECT_EQ(out.str().find(kClearScreen), std::string::npos);
    // A run without --watch does not wait, so the manual clock has not moved.
    EXPECT_EQ(clock.tickCount(), 0u);
}

TEST_F(KovastatRun, WatchReadsAgainEveryPeriodAndRedrawsATerminalInPlace) {
    const auto options = *parseStatOptions({"--watch", "3", "--count", "3"}).options;
    EXPECT_EQ(runKovastat(options, collector, out, true, stop), kExitOk);
    // Three readings of five entries each.
    EXPECT_EQ(cards.sent.size(), 15u);
    // Two waits of three seconds between three readings.
    EXPECT_EQ(clock.tickCount(), 6000u);
    std::size_t clears = 0;
    for (std::size_t at = out.str().find(kClearScreen); at != std::string::npos;
         at = out.str().find(kClearScreen, at + 1)) {
        ++clears;
    }
    // One clear for each reading, the first included.
    EXPECT_EQ(clears, 3u);
}

TEST_F(KovastatRun, WatchedJsonIsOneObjectALine) {
    const auto options = *parseStatOptions({"--json", "--watch", "1", "--count", "2"}).options;
    runKovastat(options, collector, out, true, stop);
    const std::string text = out.str();
    EXPECT_EQ(text.find(kClearScreen), std::string::npos);
    const std::size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    // The second line break is the last character, so the text has exactly two lines.
    EXPECT_EQ(text.find('\n', first + 1), text.size() - 1);
    // The fake cards do not change between the readings, so the two lines must be equal although
    // the watch period has passed.
    EXPECT_EQ(text.substr(0, first + 1), text.substr(first + 1));
}

TEST_F(KovastatRun, AStopRequestEndsTheWatchAfterTheReadingInHand) {
    const auto options = *parseStatOptions({"--watch", "2"}).options;
    // Set before the run begins. Without --count nothing else here would end the watch, and one
    // reading is still made in full.
    stop = true;
    EXPECT_EQ(runKovastat(options, collector, out, false, stop), kExitOk);
    EXPECT_EQ(cards.sent.size(), 5u);
    // No registration of card 0 is left over when the run returns.
    EXPECT_EQ(cards.registrations[0], 0);
}

TEST_F(KovastatRun, NoDriverIsItsOwnExitStatus) {
    cards.driverOpens = false;
    EXPECT_EQ(runKovastat(*parseStatOptions({}).options, collector, out, false, stop),
              kExitDriverUnavailable);
    EXPECT_EQ(out.str(), "The KOVA driver could not be opened.\n");
}

}  // namespace
}  // namespace kova::stat
