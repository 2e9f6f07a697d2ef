/*
 * Checks the three outputs made from one Reading: the console table, the JSON object and the
 * Prometheus metrics, together with the names and escapes they rely on. Most tests start from
 * sample(), whose card 0 answered and whose card 3 timed out, so each format is tested both with
 * records and without. The JSON is parsed back, while the table and the metrics are searched as
 * text.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tools/kovastat/Figures.h"
#include "tools/kovastat/Metrics.h"
#include "tools/kovastat/StatJson.h"
#include "tools/kovastat/StatText.h"
#include "tools/kovastat/tests/JsonReader.h"

namespace kova::stat {
namespace {

using protocol::FrameType;

// Card 0 answered everything, with counters that tell the columns apart; card 3 timed out.
Reading sample() {
    // The expected strings in the tests below repeat these values, so a change here has to be made
    // there as well.
    Reading reading;
    reading.driverOpen = true;
    reading.timeoutSeconds = 2;
    CardFigures card;
    card.card = 0;
    card.place = {"ISA", "io 0x360, window 0xD000:0x0000"};
    card.registered = true;
    card.outcome = CardOutcome::Answered;
    card.link = protocol::LinkStatus{4, 0, 1, 1, 0, 1};
    card.modem = protocol::ModemStatus{true, false};
    protocol::OperationalStats ops;
    ops.counters[0] = 17;
    // Sent and received differ for both kinds of frame, 1 and 2 here and 5 and 6 below, so swapped
    // columns or mixed groups would fail.
    ops.sent(FrameType::Enq) = 1;
    ops.received(FrameType::Enq) = 2;
    ops.sent(protocol::CamFrameType::IdEnq) = 5;
    ops.received(protocol::CamFrameType::IdEnq) = 6;
    // Five digits, the widest a 16-bit counter gets.
    ops.counters[protocol::opstat::kTotalSelects] = 65535;
    card.operational = ops;
    protocol::BscErrorStats errors;
    errors.counters[protocol::bscerr::kReceiverBadBcc] = 8;
    card.bscErrors = errors;
    // A record that was read but holds only zeros. It is present, unlike the records of card 3,
    // which are not set at all.
    card.commsErrors = protocol::CommsErrorStats{};
    reading.cards.push_back(card);
    CardFigures stuck;
    stuck.card = 3;
    // The quotation marks are there to be escaped in the JSON and in the metric labels.
    stuck.place = {"T440", "bus 2, slot 11, CPU \"B\""};
    stuck.outcome = CardOutcome::TimedOut;
    stuck.timeouts = 1;
    reading.cards.push_back(stuck);
    return reading;
}

TEST(StatNames, NamePartDropsParenthesesAndJoinsWordsWithOneUnderscore) {
    // Text in parentheses goes, and what separates the remaining words becomes a single
    // underscore, with none at either end: "ID ACK0:" gives "id_ack0", and the slash between two
    // parentheses leaves just one underscore. An empty label stays empty.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Received frames processed:", "received_frames_processed"},
        {"Message syncs parsed (DLE/SYN SYN):", "message_syncs_parsed"},
        {"# frames queued for reception:", "frames_queued_for_reception"},
        {"ID ACK0:", "id_ack0"},
        {"Unknown device polled (S) / No response on poll (P):",
         "unknown_device_polled_no_response_on_poll"},
        {"Poll mode (1=general, 0=specific):", "poll_mode"},
        {"", ""},
    };
    for (const auto &[label, name] : cases) {
        EXPECT_EQ(namePart(label), name) << label;
    }
}

TEST(StatNames, EveryFigureHasAValidMetricNameOfItsOwn) {
    const Reading reading = sample();
    const std::vector<Figure> figures = figuresOf(reading.cards[0]);
    // Link status, modem status, operational, BSC error and communication error figures: 81 in
    // all.
    EXPECT_EQ(figures.size(), 6u + 2u + 42u + 23u + 8u);
    const std::regex valid("[a-z_][a-z0-9_]*");
    std::set<std::pair<std::string, std::string_view>> seen;
    for (const Figure &figure : figures) {
        const std::string name = metricName(figure);
        EXPECT_TRUE(std::regex_match(name, valid)) << name;
        // The direction is part of the key because the transmit and receive counters of a frame
        // type share one metric name and differ only in that label.
        EXPECT_TRUE(seen.insert({name, figure.direction}).second) << name << " twice";
    }
}

TEST(StatNames, MetricNamesFollowTheLabels) {
    const std::vector<Figure> figures = figuresOf(sample().cards[0]);
    std::set<std::string> names;
    for (const Figure &figure : figures) {
        names.insert(metricName(figure));
    }
    // Counters end in "_total"; link and modem values, which can go down again, do not.
    for (const char *name :
         {"kova_link_internal_state", "kova_modem_dcd",
          "kova_operational_received_frames_processed_total", "kova_operational_frames_enq_total",
          "kova_operational_cam_frames_id_enq_total", "kova_operational_total_selects_total",
          "kova_bsc_error_receiver_text_discards_bad_bcc_total",
          "kova_comms_error_number_of_receiver_overrun_errors_total"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

TEST(StatText, TheTableShowsEachCardAndItsRecordsUnderTheLabels) {
    const std::string text = formatTable(sample());
    EXPECT_NE(text.find("CARD  MODEL"), std::string::npos) << text;
    // Compares the whole row including its padding, so changing a column's width means changing
    // this string.
    EXPECT_NE(text.find("0     ISA      io 0x360, window 0xD000:0x0000     yes         ok          "
                        "  4           High  Low"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("3     T440"), std::string::npos);
    EXPECT_NE(text.find("timed out"), std::string::npos);
    // The TX and RX counters of one frame type share a line.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +ENQ: +1 +2\n"))) << text;
    // "ID ENQ" is matched from the start of its line, which keeps it apart from the plain "ENQ"
    // line above.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +ID ENQ: +5 +6\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +Total selects: +65535\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +Receiver text discards, bad BCC: +8\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +DCD: +High\n +CTS: +Low\n"))) << text;
    // A card without records still gets its heading, followed by a line saying so.
    EXPECT_NE(text.find("Card 3 (T440, bus 2, slot 11, CPU \"B\")\n  no record read\n"),
              std::string::npos);
}

TEST(StatText, NoDriverAndNoCardsAreSaidInWords) {
    // A default Reading has the driver closed. That must be told apart from an open driver with no
    // cards, below.
    EXPECT_EQ(formatTable(Reading{}), "The KOVA driver could not be opened.\n");
    Reading empty;
    empty.driverOpen = true;
    EXPECT_EQ(formatTable(empty), "No card is configured.\n");
}

TEST(StatJson, TheReadingIsOneValidObjectKeyedByTheLabels) {
    const std::string text = formatJson(sample());
    ASSERT_EQ(text.back(), '\n');
    // The first line feed is also the last character, so the whole object is on one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    const auto json = testing::JsonReader::parse(text);
    // Has to stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(json) << text;
    EXPECT_TRUE((*json)["driver_open"].boolean);
    EXPECT_EQ((*json)["timeout_seconds"].number, 2);
    const auto &cards = (*json)["cards"].items;
    ASSERT_EQ(cards.size(), 2u);
    const testing::Json &card = cards[0];
    EXPECT_EQ(card["model"].text, "ISA");
    EXPECT_TRUE(card["registered"].boolean);
    EXPECT_EQ(card["reading"].text, "ok");
    EXPECT_EQ(card["link_status"]["Internal state:"].number, 4);
    EXPECT_EQ(card["link_status"]["Poll mode (1=general, 0=specific):"].number, 1);
    EXPECT_EQ(card["modem_status"]["DCD:"].text, "High");
    EXPECT_EQ(card["modem_status"]["CTS:"].text, "Low");
    const testing::Json &ops = card["operational_stats"];
    EXPECT_EQ(ops["Received frames processed:"].number, 17);
    EXPECT_EQ(ops["Frame type statistics"]["TX"]["ENQ:"].number, 1);
    EXPECT_EQ(ops["Frame type statistics"]["RX"]["ENQ:"].number, 2);
    // The count shows that the other frame types are there too, not just the one looked up above.
    EXPECT_EQ(ops["Frame type statistics"]["RX"].memberCount(), protocol::kFrameTypeCount);
    EXPECT_EQ(ops["CAM (Point-to-Point)"]["RX"]["ID ENQ:"].number, 6);
    EXPECT_EQ(ops["Multipoint - Tx (P) / Rx (S)"]["Total selects:"].number, 65535);
    EXPECT_EQ(card["bsc_error_stats"]["Receiver text discards, bad BCC:"].number, 8);
    EXPECT_EQ(card["bsc_error_stats"].memberCount(), protocol::kBscErrorCounterCount);
    EXPECT_EQ(card["comms_error_stats"].memberCount(), protocol::kCommsErrorCounterCount);
    const testing::Json &stuck = cards[1];
    EXPECT_EQ(stuck["location"].text, "bus 2, slot 11, CPU \"B\"");
    EXPECT_EQ(stuck["reading"].text, "timed out");
    EXPECT_EQ(stuck["timeouts"].number, 1);
    // A record that was not read is left out, rather than written with zeros that would look like
    // real figures.
    EXPECT_FALSE(stuck.has("link_status"));
    EXPECT_FALSE(stuck.has("operational_stats"));
}

TEST(StatJson, StringsAreEscaped) {
    EXPECT_EQ(jsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

TEST(StatMetrics, EachFamilyIsDescribedOnceWithTheSamplesOfEveryCard) {
    Reading reading = sample();
    // A copy of card 0 under another number, added after the stuck card. Only the first counter
    // differs, 99 against 17, which tells the two samples apart.
    CardFigures second = reading.cards[0];
    second.card = 1;
    second.operational->counters[0] = 99;
    reading.cards.push_back(second);
    const std::string text = formatMetrics(reading);

    const std::string family = "kova_operational_received_frames_processed_total";
    // Searched as one unbroken block: the text format wants all samples of a family together below
    // its HELP and TYPE lines, so output written card by card would fail.
    EXPECT_NE(text.find("# HELP " + family +
                        " Operational statistics: Received frames processed:\n# TYPE " + family +
                        " counter\n" + family + "{card=\"0\",model=\"ISA\"} 17\n" + family +
                        "{card=\"1\",model=\"ISA\"} 99\n"),
              std::string::npos)
        << text;
    std::size_t helps = 0;
    // The space after the name keeps a longer name with the same beginning from being counted.
    for (std::size_t at = text.find("# HELP " + family + " "); at != std::string::npos;
         at = text.find("# HELP " + family + " ", at + 1)) {
        ++helps;
    }
    EXPECT_EQ(helps, 1u);
    EXPECT_NE(
        text.find(
            "kova_operational_frames_enq_total{card=\"0\",model=\"ISA\",direction=\"tx\"} 1\n"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            "kova_operational_frames_enq_total{card=\"0\",model=\"ISA\",direction=\"rx\"} 2\n"),
        std::string::npos);
    // A state can fall as well as rise, hence a gauge and not a counter.
    EXPECT_NE(text.find("# TYPE kova_link_internal_state "
                        "gauge\nkova_link_internal_state{card=\"0\",model=\"ISA\"} 4\n"),
              std::string::npos);
    // A low signal is written as 0; only a signal that was not read has no sample.
    EXPECT_NE(text.find("kova_modem_cts{card=\"0\",model=\"ISA\"} 0\n"), std::string::npos);
    // The stuck card: described, down, one time-out, no record.
    EXPECT_NE(text.find("kova_card_info{card=\"3\",model=\"T440\",location=\"bus 2, slot 11, CPU "
                        "\\\"B\\\"\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("kova_card_up{card=\"3\",model=\"T440\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("kova_card_up{card=\"0\",model=\"ISA\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("kova_card_timeouts{card=\"3\",model=\"T440\"} 1\n"), std::string::npos);
    // Card 3 is the only one that timed out, so the figure for the whole reading is 1.
    EXPECT_NE(text.find("kova_reading_timeouts 1\n"), std::string::npos);
    EXPECT_NE(text.find("kova_library_timeout_seconds 2\n"), std::string::npos);
    EXPECT_EQ(text.find("card=\"3\",model=\"T440\"} 0\nkova_link"), std::string::npos);
    // No sample at all for the stuck card, since a 0 would pass for a real state.
    EXPECT_EQ(text.find("kova_link_internal_state{card=\"3\""), std::string::npos);
    // Every line is a comment or a sample "name{labels} value".
    const std::regex sampleLine(
        R"([a-z_][a-z0-9_]*(\{[a-z]+="([^"\\]|\\.)*"(,[a-z]+="([^"\\]|\\.)*")*\})? [0-9]+)");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Fails when the last line lacks its line feed, which the text format requires.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        // rfind() with position 0 only tests whether the line begins with "# ".
        EXPECT_TRUE(line.rfind("# ", 0) == 0 || std::regex_match(line, sampleLine)) << line;
        start = end + 1;
    }
}

TEST(StatMetrics, LabelValuesAreEscaped) {
    // Label values escape just these three characters, the quote, the backslash and the line feed.
    EXPECT_EQ(labelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}

}  // namespace
}  // namespace kova::stat
