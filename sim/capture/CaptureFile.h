#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/Result.h"

struct pcap;
struct pcap_dumper;

// A pcap file of link type USER0 being written, one record at a time. Each record is flushed
// to the file as it is written, so a reader that follows the file (a live tshark, Wireshark
// reading a pipe) sees it at once, and a writer that dies leaves every whole record behind.
namespace kova::sim::capture {

class CaptureFile {
  public:
    // Creates (or empties) the file and writes the pcap file header.
    static platform::Result<std::unique_ptr<CaptureFile>> create(const std::filesystem::path &path);
    ~CaptureFile();
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    const std::filesystem::path &path() const { return path_; }

    // Appends one record with the time stamp timeUs (microseconds) and flushes it.
    void write(uint64_t timeUs, std::span<const uint8_t> record);

  private:
    CaptureFile(std::filesystem::path path, pcap *dead, pcap_dumper *dumper)
        : path_(std::move(path)), dead_(dead), dumper_(dumper) {}

    std::filesystem::path path_;
    pcap *dead_;
    pcap_dumper *dumper_;
};

}  // namespace kova::sim::capture
