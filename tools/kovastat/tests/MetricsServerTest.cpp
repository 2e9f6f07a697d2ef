/*
 * Runs a real MetricsServer on loopback and talks to it over a socket with httpGet. A server that
 * must come up starts on port 0, so the system picks a free port, and the test then asks port()
 * for it. A counter in the handler shows which requests reached it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tools/kovastat/exporter/MetricsServer.h"
#include "tools/kovastat/tests/HttpGet.h"

namespace kova::stat {
namespace {

// poll returns as soon as data comes, so the long limit costs time only when a server hangs.
constexpr int kWaitMs = 20000;

TEST(MetricsServer, ServesTheHandlersTextAtMetricsOverHttp) {
    std::atomic<int> scrapes{0};
    MetricsServer server(
        [&] { return "kova_driver_up 1\nscrape " + std::to_string(++scrapes) + "\n"; });
    ASSERT_TRUE(server.start("127.0.0.1", 0)) << server.error();
    ASSERT_NE(server.port(), 0);

    for (int n = 1; n <= 2; ++n) {
        const auto reply = testing::httpGet(server.port(), "/metrics", kWaitMs);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        // The number rises with each scrape, so a body kept from the first request would fail here
        // on the second.
        EXPECT_EQ(reply->body, "kova_driver_up 1\nscrape " + std::to_string(n) + "\n");
        EXPECT_NE(reply->headers.find("text/plain; version=0.0.4"), std::string::npos)
            << reply->headers;
    }
    const auto index = testing::httpGet(server.port(), "/", kWaitMs);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_NE(index->body.find("href=\"/metrics\""), std::string::npos);
    const auto missing = testing::httpGet(server.port(), "/other", kWaitMs);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    const auto posted = testing::httpGet(server.port(), "/metrics", kWaitMs, "POST");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
    // Only the two GETs of /metrics read the cards.
    EXPECT_EQ(scrapes.load(), 2);
}

TEST(MetricsServer, ABusyPortOrABadAddressIsReported) {
    MetricsServer first([] { return std::string(); });
    ASSERT_TRUE(first.start("127.0.0.1", 0));
    MetricsServer second([] { return std::string(); });
    // first is still in scope and holds the port, so listening on it again must fail.
    EXPECT_FALSE(second.start("127.0.0.1", first.port()));
    EXPECT_NE(second.error().find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << second.error();
    MetricsServer third([] { return std::string(); });
    EXPECT_FALSE(third.start("localhost:1", 0));
    EXPECT_EQ(third.error(), "not an IPv4 address: localhost:1");
}

TEST(MetricsServer, StopsListening) {
    MetricsServer server([] { return std::string("x 1\n"); });
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    // Taken before stop, since the port is needed afterwards to try a connection.
    const uint16_t port = server.port();
    server.stop();
    EXPECT_FALSE(testing::httpGet(port, "/metrics", kWaitMs));
}

}  // namespace
}  // namespace kova::stat
