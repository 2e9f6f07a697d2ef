// The main job as the README's command runs it: the demo machine under kovasim, the operator's
// sequence (set-up, the driver through the service manager, the automated loads, the example's
// view) in a private root, with the text and the frame counters of both ends checked.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <sstream>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "common/protocol/OperationalStats.h"
#include "firmware/ImageFormat.h"
#include "tests/capture/BscTshark.h"
#include "tests/support/RunningSystem.h"
#include "vexa32mc.h"

namespace kova {
namespace {

using protocol::FrameType;
using testsupport::RunResult;
using testsupport::linesOf;

const std::string kSourceDir = KOVA_SOURCE_DIR;

// The example's text: transparent, with the line's own DLE and ETX, a zero byte and 0xFF.
const std::string kText = std::string("KOVA transparent text: DLE \x10, ETX \x03, NUL ") +
                          std::string(1, '\0') + ", 0xFF \xFF - all across the line.";

std::string versionOf(const char *image) {
    return firmware::releaseImage(image)->spec.versionString;
}

// The bytes of a printed text: "..." with \xHH for the bytes that are not printable.
std::string unescape(std::string_view quoted) {
    std::string bytes;
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return "<not quoted: " + std::string(quoted) + ">";
    }
    quoted = quoted.substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 3 < quoted.size() && quoted[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(std::string(quoted.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += quoted[i];
        }
    }
    return bytes;
}

// One row of a pair's frame table: after-value and change for card A sent, card A received,
// card B sent, card B received.
struct CounterRow {
    unsigned after[4];
    int change[4];
};

// What the example printed for one pair.
struct PairView {
    std::vector<std::string> lines;
    std::map<std::string, CounterRow> frames;
};

PairView pairView(const std::vector<std::string> &lines, const std::string &heading) {
    PairView view;
    auto it = std::find(lines.begin(), lines.end(), heading);
    if (it == lines.end()) {
        return view;
    }
    for (++it; it != lines.end() && it->rfind("  ", 0) == 0; ++it) {
        view.lines.push_back(*it);
        std::istringstream row(*it);
        std::string label;
        row >> label;
        CounterRow counters{};
        std::string change;
        bool complete = true;
        for (int column = 0; column < 4 && complete; ++column) {
            complete = static_cast<bool>(row >> counters.after[column] >> change) &&
                       change.size() >= 3 && change.front() == '(' && change.back() == ')';
            if (complete) {
                counters.change[column] = std::stoi(change.substr(1, change.size() - 2));
            }
        }
        if (complete) {
            view.frames[label] = counters;
        }
    }
    return view;
}

std::string lineStartingWith(const std::vector<std::string> &lines, const std::string &prefix) {
    for (const std::string &line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "<no line " + prefix + ">";
}

// The frame counters of a card as the firmware reports them now, read through the library.
protocol::OperationalStats readCounters(int card) {
    protocol::CommandBlock block;
    block.setCommand(protocol::command::kReadOperationalStats);
    EXPECT_EQ(VEXAControl(block.raw(), card), 0) << "card " << card;
    return protocol::decodeOperationalStats(block.data());
}

// The driver is left running by the sequence under the service manager; it is ended with the
// service manager's own stop, whatever the test's outcome.
struct DriverService {
    ~DriverService() { testsupport::run("kovasvc", {"stop", "KOVA"}); }
};

TEST(MainJob, TextCrossesBothLinesAndEveryEndCountsItsFrames) {
    testsupport::TempRoot root;
    testsupport::RunningSystem machine(
        root, testsupport::readFile(kSourceDir + "/scripts/demo/demo.machine"));
    const std::string path = testsupport::binDir().string() + ":" + ::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    DriverService driver;

    RunResult sequence =
        testsupport::run("/bin/bash", {kSourceDir + "/scripts/demo/sequence.sh", KOVA_FIRMWARE_DIR});
    ASSERT_EQ(sequence.exitCode, 0) << sequence.out << sequence.err;
    const auto lines = linesOf(sequence.out);

    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finished loading the card."), 9)
        << sequence.out;
    EXPECT_EQ(sequence.err.rfind("KOVA Service Registered: ", 0), 0u) << sequence.err;

    // Each pair: both links opened by the example (the set-up turned auto_open off), the text
    // read at the other end byte for byte, and exactly one bid, one text block and one EOT
    // counted at the sender with ACK0 and ACK1 coming back, mirrored at the receiver.
    const std::map<std::string, std::array<int, 4>> expectedChanges = {
        {"ENQ", {1, 0, 0, 1}},  {"ACK0", {0, 1, 1, 0}}, {"ACK1", {0, 1, 1, 0}},
        {"WACK", {0, 0, 0, 0}}, {"EOT", {1, 0, 0, 1}},  {"ETX", {1, 0, 0, 1}},
        {"ETB", {0, 0, 0, 0}},  {"ITB", {0, 0, 0, 0}},  {"RVI", {0, 0, 0, 0}},
        {"TTD", {0, 0, 0, 0}},  {"NAK", {0, 0, 0, 0}},
    };
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    for (const auto &[from, to] : {std::pair{0, 1}, std::pair{2, 3}}) {
        SCOPED_TRACE("pair " + std::to_string(from) + " -> " + std::to_string(to));
        const PairView view = pairView(lines, "Pair " + std::to_string(from) + " -> " + std::to_string(to));
        const std::string a = "card " + std::to_string(from);
        const std::string b = "card " + std::to_string(to);
        EXPECT_EQ(lineStartingWith(view.lines, "  open:     "), a + " opened, " + b + " opened");
        const std::string received = lineStartingWith(view.lines, "  received: ");
        const std::string prefix = b + ", " + std::to_string(kText.size()) + " bytes, transparent, ETX: ";
        ASSERT_EQ(received.rfind(prefix, 0), 0u) << received;
        EXPECT_EQ(unescape(received.substr(prefix.size())), kText);
        EXPECT_EQ(lineStartingWith(view.lines, "  result:   "), "the text arrived intact");
        if (from == 0) {
            // Card 8 is the third end of this line, a passive receiver: it saw the block the
            // first end sent, byte for byte, and nothing else.
            const std::string tapped = lineStartingWith(view.lines, "  tapped:   ");
            const std::string tapPrefix =
                "card 8, from end 1, " + std::to_string(kText.size()) + " bytes, transparent, ETX: ";
            ASSERT_EQ(tapped.rfind(tapPrefix, 0), 0u) << tapped;
            EXPECT_EQ(unescape(tapped.substr(tapPrefix.size())), kText);
            EXPECT_EQ(std::count_if(view.lines.begin(), view.lines.end(),
                                    [](const std::string &l) { return l.rfind("  tapped:", 0) == 0; }),
                      1);
            EXPECT_EQ(lineStartingWith(view.lines, "  tap:      "),
                      "the passive card saw the text intact");
        }

        ASSERT_EQ(view.frames.size(), expectedChanges.size()) << sequence.out;
        // The counters the example printed are the firmware's: read them again independently.
        ASSERT_NE(VEXARegisterCard(from), VEXA_REGISTER_REFUSED);
        ASSERT_NE(VEXARegisterCard(to), VEXA_REGISTER_REFUSED);
        const protocol::OperationalStats fromNow = readCounters(from);
        const protocol::OperationalStats toNow = readCounters(to);
        VEXADeregisterCard(from);
        VEXADeregisterCard(to);
        for (std::size_t type = 0; type < protocol::kFrameTypeCount; ++type) {
            std::string label(protocol::kFrameTypeLabels[type]);
            label.pop_back();  // "ENQ:" -> "ENQ"
            const CounterRow &row = view.frames.at(label);
            const auto frame = static_cast<FrameType>(type);
            for (int column = 0; column < 4; ++column) {
                EXPECT_EQ(row.change[column], expectedChanges.at(label)[column])
                    << label << " column " << column;
            }
            EXPECT_EQ(row.after[0], fromNow.sent(frame)) << label;
            EXPECT_EQ(row.after[1], fromNow.received(frame)) << label;
            EXPECT_EQ(row.after[2], toNow.sent(frame)) << label;
            EXPECT_EQ(row.after[3], toNow.received(frame)) << label;
        }
    }
    VEXACleanup();

    // Each line's capture, decoded by tshark with the project's dissector: the pair's exchange
    // in order, the text byte for byte, its block check good.
    for (const char *line : {"isa", "pci"}) {
        SCOPED_TRACE(line);
        auto capture = testsupport::tsharkFields(root / (std::string(line) + ".pcap"),
                                                 {"bsc.sender", "bsc.type", "bsc.bcc_ok", "bsc.text"});
        ASSERT_EQ(capture.exitCode, 0) << capture.err;
        EXPECT_EQ(capture.rows, (std::vector<std::vector<std::string>>{
                                    {"0", "ENQ", "", ""},
                                    {"1", "ACK0", "", ""},
                                    {"0", "TEXT", "1", testsupport::hexOf(kText)},
                                    {"1", "ACK1", "", ""},
                                    {"0", "EOT", "", ""},
                                }));
    }

    const PairView cards = pairView(lines, "Cards");
    const std::string t440 = versionOf("bsc.440");
    const std::string t310 = versionOf("bsc.310");
    EXPECT_EQ(cards.lines,
              (std::vector<std::string>{
                  "  card 0: link open, line free (state 1), code version: " + t440,
                  "  card 1: link open, line free (state 1), code version: " + t440,
                  "  card 8: link open, line free (state 1), code version: " + t440,
                  "  card 2: link open, line free (state 1), code version: " + t440,
                  "  card 3: link open, line free (state 1), code version: " + t440,
                  "  card 4: link open, line free (state 1), code version: " + t310,
              }));

    // The multipoint line: the first tributary's text reaches the control station under that
    // tributary's station number, the control station's text reaches the second tributary by
    // selection, and both tributaries are active in the control station's table.
    const std::string mpHeading = "Multipoint control 5, tributaries 6 7";
    const PairView mp = pairView(lines, mpHeading);
    const std::string mpReceived =
        "card 5 from station 00, " + std::to_string(kText.size()) + " bytes: ";
    const std::string fromTributary = lineStartingWith(mp.lines, "  received: ");
    ASSERT_EQ(fromTributary.rfind(mpReceived, 0), 0u) << sequence.out;
    EXPECT_EQ(unescape(fromTributary.substr(mpReceived.size())), kText);
    EXPECT_EQ(std::count(mp.lines.begin(), mp.lines.end(),
                         "  result:   the text arrived intact from the right station"),
              2)
        << sequence.out;
    EXPECT_EQ(lineStartingWith(mp.lines, "  active:   "), "card 5 stations 00 01");
    ASSERT_EQ(VEXASetup(), VEXA_SETUP_DONE);
    // Read one after another while the control station keeps polling: each on its own.
    std::map<int, protocol::OperationalStats> mpCounters;
    for (int card : {5, 6, 7}) {
        ASSERT_NE(VEXARegisterCard(card), VEXA_REGISTER_REFUSED);
        mpCounters[card] = readCounters(card);
        VEXADeregisterCard(card);
    }
    VEXACleanup();
    EXPECT_GE(mpCounters[5].counters[protocol::opstat::kTotalSelects], 1);
    EXPECT_GE(mpCounters[7].counters[protocol::opstat::kTotalSelects], 1);
    EXPECT_EQ(mpCounters[6].counters[protocol::opstat::kTotalSelects], 0);
    EXPECT_GE(mpCounters[6].counters[protocol::opstat::kTotalPolls], 1);
    EXPECT_GE(mpCounters[7].counters[protocol::opstat::kTotalPolls], 1);
    const std::vector<std::string> afterMp(std::find(lines.begin(), lines.end(), mpHeading),
                                           lines.end());
    const std::string t440mp = versionOf("bscmp.440");
    const std::vector<std::string> mpCards = pairView(afterMp, "Cards").lines;
    ASSERT_EQ(mpCards.size(), 3u) << sequence.out;
    for (const std::string &line : mpCards) {
        EXPECT_NE(line.find("code version: " + t440mp), std::string::npos) << line;
    }

    // Cards on different lines: the text cannot arrive, and the view says so in its exit
    // status instead of reporting success.
    RunResult apart = testsupport::run("vexa_example", {"view", "-t", "lost", "0:4"});
    EXPECT_EQ(apart.exitCode, 5) << apart.out << apart.err;
    EXPECT_NE(apart.out.find("  received: nothing\n  result:   THE TEXT DID NOT ARRIVE\n"),
              std::string::npos)
        << apart.out;
}

}  // namespace
}  // namespace kova
