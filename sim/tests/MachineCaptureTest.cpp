// A line's capture as the machine file and the control interface start and stop it.
#include <gtest/gtest.h>

#include "sim/Machine.h"
#include "sim/MachineFile.h"
#include "sim/capture/CaptureReader.h"
#include "tests/support/TempRoot.h"

namespace kova::sim {
namespace {

namespace fs = std::filesystem;

const std::string kPair =
    "[card.a]\nmodel = T380\nio_port = 0x360\nwindow = 0xD0000\n"
    "[card.b]\nmodel = T380\nio_port = 0x280\nwindow = 0xCA000\n"
    "[line.l]\nends = a, b\n";

TEST(SimMachineCapture, TheMachineFileKeyNamesAFileThatMustBeWritable) {
    testsupport::TempRoot root;
    auto config = parseMachineFile(kPair + "capture = " + (root / "l.pcap").string() + "\n", "m");
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->lines.at(0).capture, (root / "l.pcap").string());

    // Made at once, empty of records until traffic crosses.
    auto machine = Machine::create(*config);
    // The machine is still alive when the capture is read, so the file must already be readable
    // then and not only after the machine is closed.
    ASSERT_TRUE(machine) << machine.error().message;
    auto contents = capture::readCapture(root / "l.pcap");
    ASSERT_TRUE(contents) << contents.error().message;
    EXPECT_TRUE(contents->records.empty());

    auto empty = parseMachineFile(kPair + "capture =\n", "m");
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().message.find("m:11: \"capture\" must name a file"), std::string::npos)
        << empty.error().message;

    // The parser takes any path that is not empty. The missing folder "none" only shows when
    // Machine::create opens the file, and that makes the whole creation fail.
    auto unwritable = parseMachineFile(kPair + "capture = " + (root / "none/l.pcap").string(), "m");
    ASSERT_TRUE(unwritable);
    auto refused = Machine::create(*unwritable);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("cannot write the capture file"), std::string::npos)
        << refused.error().message;
}

TEST(SimMachineCapture, StartMovesAndStopEndsTheCapture) {
    testsupport::TempRoot root;
    auto config = parseMachineFile(kPair, "m");
    ASSERT_TRUE(config);
    auto machine = Machine::create(*config);
    ASSERT_TRUE(machine);
    // The reference points into the object held by the local result, so it stays valid until the
    // end of the test.
    Machine &m = **machine;

    struct Case {
        const char *what;
        platform::Status status;
        uint32_t code;
        const char *message;
    };
    // The calls run while the array is built, in the order written, and the loop only looks at
    // their results. They must come before the first successful start, because "stop without a
    // capture" needs line "l" to be idle.
    const Case cases[] = {
        {"no such line", m.startCapture("x", root / "x.pcap"), platform::winerror::kFileNotFound,
         "no line \"x\" in this machine"},
        {"stop without a capture", m.stopCapture("l"), platform::winerror::kNotReady,
         "no capture runs on line \"l\""},
        {"stop on no such line", m.stopCapture("x"), platform::winerror::kFileNotFound,
         "no line \"x\""},
        {"a folder that does not exist", m.startCapture("l", root / "none/l.pcap"),
         platform::winerror::kAccessDenied, "cannot write the capture file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.status);
        EXPECT_EQ(c.status.error().code, c.code);
        EXPECT_NE(c.status.error().message.find(c.message), std::string::npos)
            << c.status.error().message;
    }

    ASSERT_TRUE(m.startCapture("l", root / "one.pcap"));
    ASSERT_TRUE(m.startCapture("l", root / "two.pcap"));  // moves the capture
    // A failing start leaves the running capture in place.
    EXPECT_FALSE(m.startCapture("l", root / "none/three.pcap"));
    // The first stop succeeds only because the failed start did not end the capture into two.pcap.
    // The second finds nothing running and fails, which shows that moving the capture left no
    // other one behind.
    EXPECT_TRUE(m.stopCapture("l"));
    EXPECT_FALSE(m.stopCapture("l"));
    // The file that was moved away from must also be a complete, readable capture.
    EXPECT_TRUE(capture::readCapture(root / "one.pcap"));
    EXPECT_TRUE(capture::readCapture(root / "two.pcap"));
}

}  // namespace
}  // namespace kova::sim
