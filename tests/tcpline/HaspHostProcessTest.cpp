// The example HASP host (examples/hasp_host.c) on a card whose line ends in a TCP socket, and a
// remote job entry station scripted here: it signs on, sends a three-card job on its reader
// stream and takes the print lines the host sends back on its printer stream. The station
// speaks BSC over TCP (raw EBCDIC, no block check, SOH ENQ to bid, DLE ACK0 to acknowledge) and
// HASP inside the text, both written here from their descriptions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/TempRoot.h"

namespace kova {
namespace {

using testsupport::ChildProcess;
using testsupport::RunningSystem;
using testsupport::RunResult;
using testsupport::TempRoot;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, DLE = 0x10, ETB = 0x26, ENQ = 0x2D,
                  SYN = 0x32, EOT = 0x37, NAK = 0x3D, ACK0 = 0x70;

// EBCDIC of the characters the job and the print lines use.
uint8_t ebcdic(char c) {
    static const std::string letters1 = "ABCDEFGHI", letters2 = "JKLMNOPQR", letters3 = "STUVWXYZ";
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(0xF0 + (c - '0'));
    }
    if (auto at = letters1.find(c); at != std::string::npos) {
        return static_cast<uint8_t>(0xC1 + at);
    }
    if (auto at = letters2.find(c); at != std::string::npos) {
        return static_cast<uint8_t>(0xD1 + at);
    }
    if (auto at = letters3.find(c); at != std::string::npos) {
        return static_cast<uint8_t>(0xE2 + at);
    }
    switch (c) {
        case ' ':
            return 0x40;
        case '.':
            return 0x4B;
        case '(':
            return 0x4D;
        case ')':
            return 0x5D;
        case '*':
            return 0x5C;
        case '/':
            return 0x61;
        case ',':
            return 0x6B;
        case '=':
            return 0x7E;
        case '\'':
            return 0x7D;
        case '-':
            return 0x60;
        default:
            return 0x6F;
    }
}

char ascii(uint8_t e) {
    for (int c = 32; c < 127; ++c) {
        if (ebcdic(static_cast<char>(c)) == e && (e != 0x6F || c == '?')) {
            return static_cast<char>(c);
        }
    }
    return '?';
}

// A frame of the stream as the station sees it.
struct Frame {
    enum Kind { Bid, Enq, Eot, Nak, Ack0, Text, Closed } kind = Closed;
    Bytes text;
};

class Station {
  public:
    explicit Station(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~Station() { close(fd_); }
    bool connected() const { return connected_; }

    void send(const Bytes &bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next frame; Closed when the connection ends or nothing comes for 20 s.
    Frame frame() {
        Frame f;
        uint8_t b = 0;
        do {
            if (!next(b)) {
                return f;
            }
        } while (b == SYN);
        if (b == SOH && next(b) && b == ENQ) {
            f.kind = Frame::Bid;
        } else if (b == ENQ) {
            f.kind = Frame::Enq;
        } else if (b == EOT) {
            f.kind = Frame::Eot;
        } else if (b == NAK) {
            f.kind = Frame::Nak;
        } else if (b == DLE && next(b)) {
            if (b == ACK0) {
                f.kind = Frame::Ack0;
            } else if (b == STX) {
                f.kind = Frame::Text;
                while (next(b)) {
                    if (b == DLE) {
                        if (!next(b) || b == ETX || b == ETB) {
                            break;
                        }
                        if (b == SYN) {
                            continue;
                        }
                    }
                    f.text.push_back(b);
                }
            }
        } else if (b == STX) {
            f.kind = Frame::Text;
            while (next(b) && b != ETX && b != ETB) {
                f.text.push_back(b);
            }
        }
        return f;
    }

    // Bids, sends each block transparent and waits for its DLE ACK0, then ends with EOT.
    void transmit(const std::vector<Bytes> &blocks) {
        send({SOH, ENQ});
        ASSERT_EQ(frame().kind, Frame::Ack0) << "bid not accepted";
        for (const Bytes &blockText : blocks) {
            Bytes wire{DLE, STX};
            for (uint8_t b : blockText) {
                if (b == DLE) {
                    wire.push_back(DLE);
                }
                wire.push_back(b);
            }
            wire.insert(wire.end(), {DLE, ETX});
            send(wire);
            ASSERT_EQ(frame().kind, Frame::Ack0) << "block not acknowledged";
        }
        send({EOT});
    }

    // Answers the host's bid and each block with DLE ACK0 until its EOT; its blocks.
    std::vector<Bytes> receive() {
        std::vector<Bytes> blocks;
        Frame f = frame();
        EXPECT_EQ(f.kind, Frame::Bid);
        if (f.kind != Frame::Bid) {
            return blocks;
        }
        send({DLE, ACK0});
        for (f = frame(); f.kind == Frame::Text; f = frame()) {
            blocks.push_back(f.text);
            send({DLE, ACK0});
        }
        EXPECT_EQ(f.kind, Frame::Eot);
        return blocks;
    }

  private:
    bool next(uint8_t &b) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 20000) == 1 && read(fd_, &b, 1) == 1;
    }

    int fd_ = -1;
    bool connected_ = false;
};

// HASP blocks as the station builds them: BCB, FCS, records, RCB 0.
class HaspBlock {
  public:
    explicit HaspBlock(unsigned sequence)
        : bytes_{static_cast<uint8_t>(0x80 | (sequence & 15)), 0x8F, 0xCF} {}
    HaspBlock &signon(const std::string &card) {
        bytes_.insert(bytes_.end(), {0xF0, 0xC1});
        std::string padded = card;
        padded.resize(80, ' ');
        for (char c : padded) {
            bytes_.push_back(ebcdic(c));
        }
        return *this;
    }
    HaspBlock &control(uint8_t rcb, uint8_t srcb) {
        bytes_.insert(bytes_.end(), {rcb, srcb, 0x00});
        return *this;
    }
    // A card on reader stream 1: its characters in strings, each run of blanks compressed.
    HaspBlock &card(const std::string &text) {
        bytes_.insert(bytes_.end(), {0x93, 0x80});
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t blanks = 0;
            while (i + blanks < text.size() && text[i + blanks] == ' ' && blanks < 31) {
                ++blanks;
            }
            if (blanks > 1) {
                bytes_.push_back(static_cast<uint8_t>(0xA0 | blanks));
                i += blanks;
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && end - i < 63 &&
                   !(text[end] == ' ' && end + 1 < text.size() && text[end + 1] == ' ')) {
                ++end;
            }
            bytes_.push_back(static_cast<uint8_t>(0xC0 | (end - i)));
            for (; i < end; ++i) {
                bytes_.push_back(ebcdic(text[i]));
            }
        }
        bytes_.push_back(0x00);
        return *this;
    }
    Bytes done() {
        bytes_.push_back(0x00);
        return bytes_;
    }

  private:
    Bytes bytes_;
};

struct Record {
    uint8_t rcb = 0;
    uint8_t srcb = 0;
    std::string text;
    bool endOfFile = false;
};

// The records of a host block; empty when the block does not parse.
std::vector<Record> records(const Bytes &block) {
    std::vector<Record> out;
    if (block.size() < 4 || (block[0] & 0x80) == 0) {
        return {};
    }
    std::size_t at = 3;
    while (at < block.size() && block[at] != 0x00) {
        if (at + 1 >= block.size()) {
            return {};
        }
        Record r{block[at], block[at + 1], "", true};
        at += 2;
        while (at < block.size() && block[at] != 0x00) {
            uint8_t scb = block[at++];
            r.endOfFile = false;
            if ((scb & 0xC0) == 0xC0) {
                for (unsigned n = scb & 0x3F; n > 0 && at < block.size(); --n) {
                    r.text += ascii(block[at++]);
                }
            } else if ((scb & 0xE0) == 0xA0) {
                r.text.append(scb & 0x1F, ' ');
            } else if ((scb & 0xE0) == 0x80 && at < block.size()) {
                r.text.append(scb & 0x1F, ascii(block[at++]));
            } else {
                return {};
            }
        }
        ++at;  // the record's SCB 0
        out.push_back(r);
    }
    return out;
}

std::string machineText() {
    return "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n\n"
           "[line.rje]\nends = a, tcp-listen 127.0.0.1:0\nclock_bps = 56000\n";
}

std::string bringUp(const TempRoot &root, RunningSystem &system) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"directories", "--default-directory", (root / "cfg").string(),
                                   "--code-440", std::string(KOVA_FIRMWARE_DIR) + "/bsc.440"},
          std::vector<std::string>{"isa", "0", "--io-port", "0x360", "--window-segment",
                                   "0xD000"}}) {
        if (RunResult r = testsupport::run("kovasetup", args); r.exitCode != 0) {
            return "kovasetup: " + r.out + r.err;
        }
    }
    if (!system.startDriver()) {
        return "kovad did not start: " + system.driverOutput();
    }
    ::setenv("KOVA_UI", "none", 1);
    RunResult loaded = testsupport::run("galvor380", {"-0"});
    ::unsetenv("KOVA_UI");
    return loaded.exitCode == 0 ? std::string() : "galvor380: " + loaded.out + loaded.err;
}

const std::vector<std::string> kJob{"//KOVAJOB  ACCOUNT=(7,A),CLASS=A,NAME='TEST'",
                                    "//STEP1    RUN COPY INPUT=CARDS", "/*"};

// What one job on the host shows: the print lines at the station, the job file, and what the
// host said.
struct JobSeen {
    std::vector<std::string> printed;
    bool endOfFile = false;
    std::string jobFile;
    std::string hostSaid;
    std::optional<int> hostExit;
};

// Starts the host on a fresh system (with the print file, unless it is empty), and lets a
// station named REMOTE1 sign on and send kJob.
void runJob(const std::string &printFile, JobSeen &seen) {
    TempRoot root;
    RunningSystem system(root, machineText());
    ASSERT_EQ(bringUp(root, system), "");
    std::smatch port;
    std::string listed = system.ctl({"tcp"});
    ASSERT_TRUE(std::regex_search(listed, port, std::regex("listening 127\\.0\\.0\\.1:(\\d+)")))
        << listed;
    std::vector<std::string> args{"-c", "0", "-j", (root / "job.txt").string(), "-n", "1"};
    if (!printFile.empty()) {
        testsupport::writeFile(root / "print.txt", printFile);
        args.insert(args.end(), {"-p", (root / "print.txt").string()});
    }
    ChildProcess host("hasp_host", args, root / "hasp_host.out");

    Station station(static_cast<uint16_t>(std::stoi(port[1].str())));
    ASSERT_TRUE(station.connected());
    unsigned sequence = 0;
    station.transmit({HaspBlock(sequence++).signon("/*SIGNON       REMOTE1").done(),
                      HaspBlock(sequence++).control(0x90, 0x93).done()});

    // Permission for the reader.
    std::vector<Bytes> blocks = station.receive();
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<Record> got = records(blocks[0]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rcb, 0xA0);
    EXPECT_EQ(got[0].srcb, 0x93);

    HaspBlock cards(sequence++);
    for (const std::string &card : kJob) {
        cards.card(card);
    }
    cards.control(0x93, 0x80);  // end of file
    station.transmit({cards.done()});

    // The host asks to print; the station allows it.
    blocks = station.receive();
    ASSERT_EQ(blocks.size(), 1u);
    got = records(blocks[0]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rcb, 0x90);
    EXPECT_EQ(got[0].srcb, 0x91);
    station.transmit({HaspBlock(sequence++).control(0xA0, 0x91).done()});

    for (const Bytes &block : station.receive()) {
        for (const Record &r : records(block)) {
            EXPECT_EQ(r.rcb, 0x91);
            if (r.endOfFile) {
                seen.endOfFile = true;
            } else {
                EXPECT_FALSE(seen.endOfFile) << "a print line after the end of file";
                // A printer shows no trailing blanks.
                seen.printed.push_back(r.text.substr(0, r.text.find_last_not_of(' ') + 1));
            }
        }
    }
    seen.hostExit = host.waitExit(20000);
    seen.jobFile = testsupport::readFile(root / "job.txt");
    seen.hostSaid = testsupport::readFile(root / "hasp_host.out");
}

TEST(HaspHostExample, StationSignsOnSendsAJobAndGetsThePrintFileInOrder) {
    const std::vector<std::string> printed{"FIRST LINE OF THE LISTING", "  SECOND,   INDENTED", "",
                                           "LAST LINE"};
    std::string printFile;
    for (const std::string &line : printed) {
        printFile += line + "\n";
    }
    JobSeen seen;
    runJob(printFile, seen);
    EXPECT_EQ(seen.printed, printed);
    EXPECT_TRUE(seen.endOfFile);
    ASSERT_TRUE(seen.hostExit.has_value());
    EXPECT_EQ(*seen.hostExit, 0);
    EXPECT_EQ(seen.jobFile, kJob[0] + "\n" + kJob[1] + "\n" + kJob[2] + "\n");
    EXPECT_NE(seen.hostSaid.find("signon: REMOTE1\n"), std::string::npos) << seen.hostSaid;
    EXPECT_NE(seen.hostSaid.find("job: 3 cards in"), std::string::npos) << seen.hostSaid;
}

TEST(HaspHostExample, WithoutAPrintFileTheStationGetsTheBanner) {
    JobSeen seen;
    runJob("", seen);
    EXPECT_EQ(seen.printed, (std::vector<std::string>{"KOVA HASP HOST  JOB RECEIVED FROM REMOTE1",
                                                      "3 CARDS READ", "END OF JOB"}));
    EXPECT_TRUE(seen.endOfFile);
    ASSERT_TRUE(seen.hostExit.has_value());
    EXPECT_EQ(*seen.hostExit, 0);
}

}  // namespace
}  // namespace kova
