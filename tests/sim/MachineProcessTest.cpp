// kovasim as its own process, reached by bus clients of the test process and of children.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/protocol/CommandBlock.h"
#include "common/protocol/Commands.h"
#include "firmware/ImageFormat.h"
#include "hw/SimClientBus.h"
#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

using namespace kova;
using testsupport::ChildProcess;
using testsupport::TempRoot;
using testsupport::waitUntil;

namespace {

// Card a is reached at fixed ports and a memory window, card p by its PCI bus and slot. The
// reserved ports belong to no card; the claim test uses them to get a conflict without a second
// client.
const char *kMachine = R"([machine]
pci_buses = 3

[card.a]
model = T380
io_port = 0x360
window = 0xD0000

[card.p]
model = T440
bus = 2
slot = 11

[line.l1]
ends = a, p.A

[reserved]
ports = 0x3F8-0x3FF
)";

constexpr uint16_t kPorts = 0x360;

// Gives each test a kovasim process of its own. The test body runs only once a bus client could
// connect, and the process is stopped before the members are destroyed.
class MachineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::writeFile(root_ / "test.machine", kMachine);
        kovasim_ = std::make_unique<ChildProcess>(
            "kovasim", std::vector<std::string>{"--machine", (root_ / "test.machine").string()},
            root_ / "kovasim.out");
        // A successful connection is the sign that kovasim is ready; the probing client is dropped
        // at once. If none succeeds within ten seconds, the failure shows what kovasim printed.
        ASSERT_TRUE(waitUntil([&] { return hw::connectSimBus(dir()).ok(); }, 10000))
            << testsupport::readFile(root_ / "kovasim.out");
    }

    void TearDown() override {
        // The pointer is still null if SetUp ended before the process was created.
        if (kovasim_) {
            kovasim_->stop();
        }
    }

    std::filesystem::path dir() const { return platform::paths::machineDir(); }

    // Returns null after recording the failure, so a caller has to assert the pointer before using
    // it.
    std::unique_ptr<hw::Bus> connect() {
        auto bus = hw::connectSimBus(dir());
        EXPECT_TRUE(bus.ok()) << (bus.ok() ? "" : bus.error().message);
        return bus.ok() ? std::move(*bus) : nullptr;
    }

    // Runs a second, short-lived kovasim as the control client and expects it to exit with 0.
    // Tests that want a refused command call run themselves.
    std::string ctl(const std::vector<std::string> &args) {
        std::vector<std::string> all{"ctl"};
        all.insert(all.end(), args.begin(), args.end());
        testsupport::RunResult result = testsupport::run("kovasim", all);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // Declared before the process, the root is destroyed after it.
    TempRoot root_;
    std::unique_ptr<ChildProcess> kovasim_;
};

// Describes four ISA ports from start on, so 0x360 stands for 0x360 to 0x363.
hw::ResourceList portRange(uint64_t start) {
    return {{hw::ResourceKind::Port, hw::BusInterface::Isa, 0, start, 4}};
}

}  // namespace

TEST_F(MachineProcess, TwoClientsShareCardMemoryWhileOneMovesTheWindow) {
    auto mover = connect();
    auto reader = connect();
    ASSERT_TRUE(mover && reader);
    hw::Mapping moverWindow = mover->map(0xD0000, 0x2000).value();
    hw::Mapping readerWindow = reader->map(0xD0000, 0x2000).value();
    // Marks each of the eight pages at the same window offset, 0xA0 for page 0 up to 0xA7 for page
    // 7, so that a single read tells which page is in the window.
    for (uint8_t page = 0; page < 8; ++page) {
        ASSERT_TRUE(mover->portWrite(kPorts + 2, page).ok());
        ASSERT_TRUE(moverWindow.write8(0x10, static_cast<uint8_t>(0xA0 + page)).ok());
    }
    // The reader never writes the page port, yet its mapping must follow the mover's choice. The
    // pages come out of order, so a reader stuck on one page or merely counting up would fail.
    for (uint8_t page : {3, 7, 0, 5}) {
        ASSERT_TRUE(mover->portWrite(kPorts + 2, page).ok());
        EXPECT_EQ(*readerWindow.read8(0x10), 0xA0 + page);
    }
    // The reader writes, the mover sees it at once.
    ASSERT_TRUE(readerWindow.write8(0x11, 0x5A).ok());
    // Page 5 was selected last, so this byte lies at 5 * 0x2000 + 0x11 = 0xA011 in card memory.
    EXPECT_EQ(*moverWindow.read8(0x11), 0x5A);

    // While the mover keeps paging, every read shows one of the pages, never anything else.
    std::atomic<bool> done{false};
    std::thread paging([&] {
        for (int i = 0; i < 300; ++i) {
            (void)mover->portWrite(kPorts + 2, static_cast<uint8_t>(i % 8));
        }
        done = true;
    });
    int reads = 0;
    // The flag is atomic because the paging thread sets it while this thread polls it. Reads go on
    // only while pages are changing.
    while (!done) {
        uint8_t value = *readerWindow.read8(0x10);
        EXPECT_TRUE(value >= 0xA0 && value <= 0xA7) << int(value);
        ++reads;
    }
    paging.join();
    // With no reads at all, the loop above would have checked nothing.
    EXPECT_GT(reads, 0);

    // Moving the window (port 1) leaves nothing at the old address. Page 5 holds the
    // reader's byte.
    ASSERT_TRUE(mover->portWrite(kPorts + 2, 5).ok());
    ASSERT_TRUE(mover->portWrite(kPorts + 1, 0x15).ok());  // 0xCA000, T380 encoding
    // The old mapping still points at 0xD0000, where no card answers now, so the read gives 0xFF.
    // It is also the one stray memory access counted below.
    EXPECT_EQ(*readerWindow.read8(0x10), 0xFF);
    hw::Mapping moved = reader->map(0xCA000, 0x2000).value();
    EXPECT_EQ(*moved.read8(0x11), 0x5A);
    EXPECT_NE(ctl({"strays"}).find("memory 1\n"), std::string::npos);
    EXPECT_NE(ctl({"cards"}).find("a  T380  io 0x360  window 0xCA000 page 5  halted"),
              std::string::npos);
    // Card address 0xA010 is offset 0x10 of page 5: first the page mark 0xA5, then the reader's
    // 0x5A.
    EXPECT_NE(ctl({"dump", "a", "0xA010", "2"}).find("0000A010  A5 5A"), std::string::npos);
}

TEST_F(MachineProcess, StartedFirmwareAnswersTheMailboxAcrossProcesses) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    hw::Mapping window = bus->map(0xD0000, 0x2000).value();
    std::vector<uint8_t> image = *firmware::buildImage(firmware::releaseImage("bsc.440")->spec);
    ASSERT_TRUE(bus->portWrite(kPorts, 0x04).ok());
    // The image goes to card address 0x100 through an 8 KB window, so the page changes whenever
    // the offset reaches a multiple of 0x2000. The first byte needs its own page write because
    // 0x100 is no such multiple. Byte 0x1F00 of the image, for example, lands at 0x2000: page 1,
    // window offset 0.
    for (size_t i = 0; i < image.size(); ++i) {
        uint32_t offset = 0x100 + static_cast<uint32_t>(i);
        if (offset % 0x2000 == 0 || i == 0) {
            ASSERT_TRUE(bus->portWrite(kPorts + 2, static_cast<uint8_t>(offset / 0x2000)).ok());
        }
        ASSERT_TRUE(window.write8(offset % 0x2000, image[i]).ok());
    }
    // The copy may have ended on a later page; address 0 is visible only with page 0 selected.
    ASSERT_TRUE(bus->portWrite(kPorts + 2, 0).ok());
    // The last two bytes, low byte first, are 0x0100, the address where the image was placed.
    const uint8_t jump[3] = {0xC3, 0x00, 0x01};
    ASSERT_TRUE(window.writeBytes(0, jump).ok());
    // The mailbox is used through page 7, so window offset 0x1000 is card address 0xF000.
    ASSERT_TRUE(bus->portWrite(kPorts + 2, 7).ok());
    ASSERT_TRUE(bus->portWrite(kPorts, 0x06).ok());

    // The command code comes first and the remaining bytes are zero. The block fills 0x1001 to
    // 0x100F, right up to the data at 0x1010.
    uint8_t block[15] = {protocol::command::kReadCodeVersion};
    ASSERT_TRUE(window.writeBytes(0x1001, block).ok());
    // The flag is raised only after the block is complete, since the firmware may act on it at
    // once. It goes back to 0 when the answer can be read.
    ASSERT_TRUE(window.write8(0x1000, 1).ok());
    ASSERT_TRUE(waitUntil([&] { return *window.read8(0x1000) == 0; }, 5000));
    uint8_t header[15];
    ASSERT_TRUE(window.readBytes(0x1001, header).ok());
    EXPECT_EQ(header[3], 0);
    // The second header byte gives the length of the answer's text, so the string is sized from it
    // before the data is read.
    std::string text(header[1], '\0');
    ASSERT_TRUE(
        window.readBytes(0x1010, {reinterpret_cast<uint8_t *>(text.data()), text.size()}).ok());
    // The text names T440, as the loaded image does, although the card at these ports is
    // configured as a T380.
    EXPECT_EQ(text, "BSC V2 2.41.0 T440 point-to-point");
    EXPECT_NE(ctl({"cards"}).find("page 7  running firmware BSC V2 2.41.0 T440"),
              std::string::npos);
}

TEST_F(MachineProcess, GarbageOnTheSocketDropsOnlyThatClient) {
    auto good = connect();
    ASSERT_TRUE(good);
    EXPECT_EQ(*good->portRead(kPorts + 2), 0x11);

    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = hw::machineSocket(dir()).string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const char garbage[] = "GET / HTTP/1.0\r\n\r\nthis is not a device frame at all";
    ASSERT_GT(::write(fd, garbage, sizeof garbage), 0);
    // Without a receive timeout, a connection left open would block the test forever. With it,
    // read fails with -1 after five seconds, while a closed connection gives 0.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char reply[256];
    ssize_t n;
    size_t total = 0;
    while ((n = ::read(fd, reply, sizeof reply)) > 0) {
        total += static_cast<size_t>(n);
    }
    EXPECT_EQ(n, 0) << "the connection was not closed";
    ::close(fd);

    // The earlier client must still get the same answer, and the process must have survived.
    EXPECT_EQ(*good->portRead(kPorts + 2), 0x11);
    EXPECT_TRUE(kovasim_->running());
}

TEST_F(MachineProcess, AKilledClientsClaimIsReleased) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The child connects after the fork, so the claim belongs to a connection that only the
        // child holds. It then pauses to keep the claim until it is killed.
        auto bus = hw::connectSimBus(platform::paths::machineDir());
        char answer = 'n';
        if (bus.ok()) {
            auto claimed = (*bus)->claimResources(0, portRange(kPorts));
            answer = claimed.ok() && !claimed->conflict ? 'y' : 'n';
        }
        (void)::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child has tried its claim, which fixes the order of the two claims. The
    // parent has closed its own write end, so a child that dies early gives end of file, not a
    // hang.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');

    auto bus = connect();
    ASSERT_TRUE(bus);
    auto held = bus->claimResources(0, portRange(kPorts));
    ASSERT_TRUE(held.ok());
    EXPECT_TRUE(held->conflict);
    EXPECT_NE(held->detail.find("another client"), std::string::npos);
    EXPECT_TRUE(bus->claimResources(0, portRange(0x3F8))->conflict);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL leaves the child no chance to release anything itself, so kovasim has to notice the
    // lost client. That may take a moment after the child is reaped, hence the polling.
    EXPECT_TRUE(
        waitUntil([&] { return !bus->claimResources(0, portRange(kPorts))->conflict; }, 5000));
}

TEST_F(MachineProcess, LineAndModemFaultsReachTheMachine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *error;
    };
    // Only a and p.A are joined by a line, so l2 and p.B are unknown names, and 2 lies outside the
    // range of a probability.
    const Case cases[] = {
        {{"line", "l1", "cut"}, 0, ""},
        {{"line", "l1", "mend"}, 0, ""},
        {{"line", "l1", "error-rate", "0.001"}, 0, ""},
        {{"line", "l1", "error-rate", "2"}, 1, "a probability from 0 to 1"},
        {{"line", "l2", "cut"}, 1, "no line \"l2\" in this machine"},
        {{"modem", "p.A", "cts", "low"}, 0, ""},
        {{"modem", "a", "dcd", "follow"}, 0, ""},
        {{"modem", "p.B", "dcd", "low"}, 1, "no line end \"p.B\""},
    };
    for (const Case &c : cases) {
        // The ctl helper is not used here because it expects exit code 0, which the refused cases
        // do not give.
        std::vector<std::string> args{"ctl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult result = testsupport::run("kovasim", args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[2] << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    }
}

TEST(MachineProgram, MalformedMachineFileIsRefusedWithAClearMessage) {
    TempRoot root;
    testsupport::writeFile(root / "bad.machine",
                           "[machine]\npci_buses = 3\n[card.a]\nmodel = T380\nio_port = 0x360\n"
                           "window = 0xB0000\n");
    testsupport::RunResult result =
        testsupport::run("kovasim", {"--machine", (root / "bad.machine").string()});
    EXPECT_EQ(result.exitCode, 1);
    // The window setting is the sixth line of the file written above, and the message has to point
    // there.
    EXPECT_NE(result.err.find("kovasim: " + (root / "bad.machine").string() +
                              ":6: \"window\" must be on an 8 KB boundary"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(platform::paths::machineDir() / "bus"));
}

TEST(MachineProgram, HelpVersionAndMissingMachine) {
    TempRoot root;
    testsupport::RunResult version = testsupport::run("kovasim", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("kovasim "), std::string::npos);
    testsupport::RunResult help = testsupport::run("kovasim", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--machine"), std::string::npos);
    EXPECT_NE(testsupport::run("kovasim", {}).exitCode, 0);
    // No machine was started in this test, so the control client finds nothing to connect to.
    testsupport::RunResult ctl = testsupport::run("kovasim", {"ctl", "cards"});
    EXPECT_EQ(ctl.exitCode, 1);
    EXPECT_NE(ctl.err.find("no simulated machine runs in"), std::string::npos);
}
