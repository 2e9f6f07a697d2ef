#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/Result.h"
#include "sim/capture/CaptureRecord.h"

// Reads a line capture back: every whole record of the file, in order.
namespace kova::sim::capture {

struct TimedRecord {
    uint64_t timeUs = 0;
    Record record;
};

struct CaptureContents {
    std::vector<TimedRecord> records;
    // The file ends inside a record (its writer died while writing it); the records before
    // it are whole.
    bool truncated = false;
};

// Fails on a file that is no pcap file, is of another link type, or holds a record that is no
// capture record.
platform::Result<CaptureContents> readCapture(const std::filesystem::path &path);

}  // namespace kova::sim::capture
