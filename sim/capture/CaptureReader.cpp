/*
 * Reads a capture in one pass: it opens the file, checks the link type, then decodes record after
 * record until the file ends, a read fails or a record does not decode.
 */
#include "sim/capture/CaptureReader.h"

#include <pcap/pcap.h>

#include <memory>

namespace kova::sim::capture {

platform::Result<CaptureContents> readCapture(const std::filesystem::path &path) {
    char error[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<pcap_t, void (*)(pcap_t *)> file(
        pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, error),
        pcap_close);
    if (!file) {
        return platform::Error{platform::winerror::kInvalidData,
                               "cannot read the capture " + path.string() + ": " + error};
    }
    if (pcap_datalink(file.get()) != static_cast<int>(kLinkTypeUser0)) {
        return platform::Error{platform::winerror::kInvalidData,
                               path.string() + " is no line capture (link type " +
                                   std::to_string(pcap_datalink(file.get())) + ")"};
    }
    CaptureContents contents;
    for (;;) {
        pcap_pkthdr *header = nullptr;
        const u_char *data = nullptr;
        int got = pcap_next_ex(file.get(), &header, &data);
        // For a saved file this result means the regular end, with no record cut short.
        if (got == PCAP_ERROR_BREAK) {
            break;
        }
        // A failed read keeps the records gathered so far and marks them truncated, whereas a
        // whole record that does not decode fails the entire call.
        if (got != 1) {
            contents.truncated = true;
            break;
        }
        // The data belongs to libpcap and lasts only until the next read; decodeRecord copies the
        // frame out of it.
        auto record = decodeRecord(std::span<const uint8_t>(data, header->caplen));
        if (!record) {
            return platform::Error{platform::winerror::kInvalidData,
                                   path.string() + ": record " +
                                       std::to_string(contents.records.size() + 1) +
                                       " is no capture record"};
        }
        uint64_t timeUs = static_cast<uint64_t>(header->ts.tv_sec) * 1000000 +
                          static_cast<uint64_t>(header->ts.tv_usec);
        contents.records.push_back(TimedRecord{timeUs, std::move(*record)});
    }
    return contents;
}

}  // namespace kova::sim::capture
