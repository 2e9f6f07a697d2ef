/*
 * Checks the start-up log from the text of one record to its file. StartUpLogWriter puts a newline
 * and a time stamp before each message and passes the record to a LogSink; FileLogSink appends it
 * to a file, creating folders as needed. Tests that compare the stamp install a manual clock
 * first, since the time is taken when the record is formatted.
 */
#include "driver/StartUpLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/TempRoot.h"

namespace kova::driver {
namespace {

using testsupport::readFile;
using testsupport::TempRoot;

TEST(StartUpLog, RecordIsNewlineThenDayFirstTimeStampThenMessage) {
    platform::ManualClock manual;
    // The fields are year, month, day, hour, minute and second. The record turns the date round
    // and pads nothing with zeros.
    manual.setLocalTime({2001, 3, 5, 9, 7, 3});
    platform::ScopedClock scoped(manual);
    EXPECT_EQ(StartUpLogWriter::formatRecord("IoCreateDevice() Failed."),
              "\n5/3/2001 9:7:3 IoCreateDevice() Failed.");
}

TEST(StartUpLog, FileIsCreatedThenAppendedToNeverTruncated) {
    TempRoot root;
    platform::ManualClock manual;
    manual.setLocalTime({2026, 12, 16, 23, 59, 59});
    platform::ScopedClock scoped(manual);
    std::string path = (root / "var/log/kova/kovalog.wri").string();
    FileLogSink sink(path);
    StartUpLogWriter log(sink);
    log.record("MemTest Failed!!:indx = 0x0 test_byte = 0xff ");
    log.record("Memory Test failed.\n");
    log.record("IoCreateDevice() Failed.");
    // The first record begins with an empty line; the memory test's own newline leaves an
    // empty line before the next record.
    EXPECT_EQ(readFile(path),
              "\n16/12/2026 23:59:59 MemTest Failed!!:indx = 0x0 test_byte = 0xff "
              "\n16/12/2026 23:59:59 Memory Test failed.\n"
              "\n16/12/2026 23:59:59 IoCreateDevice() Failed.");
    // A second sink on the same path stands for a later run and must add to what is there.
    FileLogSink again(path);
    StartUpLogWriter(again).record("x");
    // The last 22 characters are the newline, 10 for the date, a space, 8 for the time, a space
    // and the x.
    EXPECT_EQ(readFile(path).substr(readFile(path).size() - 22), "\n16/12/2026 23:59:59 x");
}

TEST(StartUpLog, AnUnwritableLogLosesTheRecordSilently) {
    TempRoot root;
    // A plain file where a folder is needed makes the path impossible to create, and record() must
    // still return normally.
    testsupport::writeFile(root / "blocker", "a file where the log folder should be");
    FileLogSink sink((root / "blocker/kovalog.wri").string());
    StartUpLogWriter log(sink);
    log.record("lost");
    EXPECT_FALSE(std::filesystem::exists(root / "blocker/kovalog.wri"));
}

// A link in the log's place or a log folder that is a link is never written through: the
// record is lost and the file the link points to stays as it was.
TEST(StartUpLog, TheLogIsNeverAppendedThroughALink) {
    TempRoot root;
    TempRoot elsewhere;
    const std::filesystem::path victim = elsewhere / "victim";
    testsupport::writeFile(victim, "precious");
    std::filesystem::create_directories(root / "var/log");
    for (const char *link : {"var/log/kova", "var/log/kova/kovalog.wri"}) {
        SCOPED_TRACE(link);
        // Clears the previous round's folder or link. remove_all deletes a symbolic link itself
        // and not what it points to.
        std::filesystem::remove_all(root / "var/log/kova");
        if (std::string(link) == "var/log/kova") {
            std::filesystem::create_directory_symlink(elsewhere.path(), root / link);
        } else {
            std::filesystem::create_directories(root / "var/log/kova");
            std::filesystem::create_symlink(victim, root / link);
        }
        FileLogSink sink((root / "var/log/kova/kovalog.wri").string());
        StartUpLogWriter(sink).record("redirected");
        EXPECT_EQ(readFile(victim), "precious");
        // This catches the linked folder, where a write would create a new file and leave the
        // victim unchanged.
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "kovalog.wri"));
    }
}

TEST(StartUpLog, RecordsWrittenAtOnceNeverMix) {
    struct Collect : LogSink {
        std::vector<std::string> records;
        // The vector has no lock of its own, so the test relies on the writer to let one append
        // finish before the next begins.
        void append(std::string_view record) override { records.emplace_back(record); }
    } sink;
    StartUpLogWriter log(sink);
    auto writer = [&](char tag) {
        for (int i = 0; i < 200; ++i) {
            log.record(std::string(40, tag));
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    ASSERT_EQ(sink.records.size(), 400u);
    for (const std::string &record : sink.records) {
        // The messages contain no spaces, so the text after the last space is the whole message.
        // Mixed records would show as other letters or another length.
        std::string message = record.substr(record.rfind(' ') + 1);
        EXPECT_TRUE(message == std::string(40, 'a') || message == std::string(40, 'b')) << record;
    }
}

}  // namespace
}  // namespace kova::driver
