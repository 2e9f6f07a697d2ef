/*
 * Checks how a machine file describes a line end that is a TCP connection instead of a card. The
 * machine file parser checks such an end but keeps it as text, and parseTcpEndpoint then splits
 * that text into direction, host and port. The tests cover accepted spellings and their defaults,
 * the choice of character code, and the complaints about faulty ends.
 */
#include <gtest/gtest.h>

#include "sim/MachineFile.h"
#include "sim/tcp/TcpEndpoint.h"

using namespace kova::sim;

namespace {

const std::string kCard = "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n";

TEST(SimMachineFileTcp, LineEndsThatAreTcpConnectionsAreRead) {
    struct Case {
        const char *end;
        bool listen;
        const char *host;
        uint16_t port;
    };
    const Case cases[] = {
        {"tcp-listen 4100", true, "127.0.0.1", 4100},
        {"tcp-listen  0.0.0.0:4100 ", true, "0.0.0.0", 4100},
        {"tcp-listen 127.0.0.1:0", true, "127.0.0.1", 0},
        {"tcp-connect localhost:4200", false, "127.0.0.1", 4200},
        {"tcp-connect 192.168.1.20:65535", false, "192.168.1.20", 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        auto config = parseMachineFile(kCard + "[line.l]\nends = a, " + c.end + "\n", "m");
        ASSERT_TRUE(config.ok()) << config.error().message;
        ASSERT_EQ(config->lines.size(), 1u);
        ASSERT_EQ(config->lines[0].ends.size(), 2u);
        tcp::ParsedEndpoint parsed = tcp::parseTcpEndpoint(config->lines[0].ends[1]);
        ASSERT_TRUE(parsed.endpoint.has_value()) << parsed.error;
        EXPECT_EQ(parsed.endpoint->listen, c.listen);
        EXPECT_EQ(parsed.endpoint->host, c.host);
        EXPECT_EQ(parsed.endpoint->port, c.port);
        // None of these files has a tcp_code key, so this checks the default, which is EBCDIC.
        EXPECT_FALSE(config->lines[0].tcpAscii);
    }
}

TEST(SimMachineFileTcp, TheCodeOfTheStreamIsChosenByTcpCode) {
    auto config =
        parseMachineFile(kCard + "[line.l]\nends = a, tcp-listen 4100\ntcp_code = ascii\n", "m");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_TRUE(config->lines[0].tcpAscii);
}

TEST(SimMachineFileTcp, FaultyTcpEndsAreRefusedWithLineAndReason) {
    struct Case {
        const char *line;
        const char *message;
    };
    // Port 0 is refused for tcp-connect, since there is no such port to reach, although tcp-listen
    // accepts it. A second TCP end is refused both beside a card and when the line has no card at
    // all. Host names other than localhost are not accepted.
    const Case cases[] = {
        {"ends = a, tcp-listen host.example:4100\n",
         "m:6: \"ends\" names \"tcp-listen host.example:4100\", which host"},
        {"ends = a, tcp-listen 70000\n", "port \"70000\" must be a number from 0 to 65535"},
        {"ends = a, tcp-connect 127.0.0.1:0\n", "port \"0\" must be a number from 1 to 65535"},
        {"ends = a, tcp-listen\n", "needs [HOST:]PORT"},
        {"ends = a, tcp-wait 4100\n", "must be tcp-listen [HOST:]PORT or tcp-connect"},
        {"ends = a, tcp-listen 1, tcp-connect 2\n", "may hold one TCP end only"},
        {"ends = tcp-listen 1, tcp-listen 2\n", "may hold one TCP end only"},
        {"ends = a, tcp-listen 4100\ntcp_code = baudot\n",
         "m:7: \"tcp_code\" must be EBCDIC or ASCII"},
    };
    // The messages are compared as substrings, so a case gives the file and line prefix only where
    // the place matters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        auto config = parseMachineFile(kCard + "[line.l]\n" + c.line, "m");
        ASSERT_FALSE(config.ok());
        EXPECT_NE(config.error().message.find(c.message), std::string::npos)
            << config.error().message;
    }
}

}  // namespace
