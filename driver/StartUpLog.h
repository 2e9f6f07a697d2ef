#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace kova::driver {

// Where the driver's log records go. The daemon appends them to the log file; tests collect
// them. A sink that cannot store a record loses it silently: the operation that logged
// carries on with its own failure handling.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(std::string_view record) = 0;
};

// The driver's log of failures. Each record is a newline, the local time stamp
// "\n%u/%u/%u %u:%u:%u " (day, month, year, hour, minute, second, no leading zeros), then the
// message; a record has no newline of its own at the end.
//
// Callers format the message into globalLogString and then call StartUpLog(); the lock held
// by record() keeps the formatting and the writing of one record together, so two records
// produced at once never overwrite each other's text.
class StartUpLogWriter {
public:
    explicit StartUpLogWriter(LogSink &sink) : sink_(sink) {}

    // Formats and appends one record with the given message.
    void record(std::string_view message);

    // The time stamp and message as one record, without writing it.
    static std::string formatRecord(std::string_view message);

private:
    LogSink &sink_;
    std::mutex mutex_;
};

// A sink that appends each record to a file, opening and closing it for every record so the
// file can be read, copied or deleted while the driver runs. A missing file is created (mode
// 0644) in a folder of the system (platform/SystemFolder.h); a link in the file's place is
// not followed, and the record is lost instead.
class FileLogSink : public LogSink {
public:
    explicit FileLogSink(std::string path) : path_(std::move(path)) {}
    void append(std::string_view record) override;

private:
    std::string path_;
};

}  // namespace kova::driver
