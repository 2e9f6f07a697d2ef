/*
 * Writes captures through libpcap: create opens a handle with no device behind it and a dumper on
 * the path, write appends to the dumper, and the destructor closes both.
 */
#include "sim/capture/CaptureFile.h"

#include <pcap/pcap.h>

#include "sim/capture/CaptureRecord.h"

namespace kova::sim::capture {

namespace {

// Large enough for any transmission the line carries: no record is ever cut.
constexpr int kSnapLength = 262144;

}  // namespace

platform::Result<std::unique_ptr<CaptureFile>> CaptureFile::create(
    const std::filesystem::path &path) {
    pcap_t *dead = pcap_open_dead_with_tstamp_precision(static_cast<int>(kLinkTypeUser0),
                                                        kSnapLength, PCAP_TSTAMP_PRECISION_MICRO);
    if (dead == nullptr) {
        return platform::Error{platform::winerror::kGenFailure,
                               "cannot start a capture into " + path.string()};
    }
    pcap_dumper_t *dumper = pcap_dump_open(dead, path.c_str());
    if (dumper == nullptr) {
        // The message lives inside the handle, so it is copied before pcap_close frees it.
        std::string reason = pcap_geterr(dead);
        pcap_close(dead);
        return platform::Error{platform::winerror::kAccessDenied,
                               "cannot write the capture file " + path.string() + ": " + reason};
    }
    // Pushes the file header out at once, so a reader can recognise the file before the first
    // record arrives.
    pcap_dump_flush(dumper);
    return std::unique_ptr<CaptureFile>(new CaptureFile(path, dead, dumper));
}

CaptureFile::~CaptureFile() {
    pcap_dump_close(dumper_);
    pcap_close(dead_);
}

void CaptureFile::write(uint64_t timeUs, std::span<const uint8_t> record) {
    pcap_pkthdr header{};
    // Splits the time for pcap: 1500000 becomes 1 second and 500000 microseconds. readCapture
    // joins the two again.
    header.ts.tv_sec = static_cast<time_t>(timeUs / 1000000);
    header.ts.tv_usec = static_cast<suseconds_t>(timeUs % 1000000);
    header.caplen = static_cast<bpf_u_int32>(record.size());
    header.len = header.caplen;
    pcap_dump(reinterpret_cast<u_char *>(dumper_), &header, record.data());
    pcap_dump_flush(dumper_);
}

}  // namespace kova::sim::capture
