#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kovastat/CardFigures.h"

// Every figure of a card's records as one flat list, each named as the system's own texts
// name it: the monitor's labels of the records and the captions of its counter groups. The
// table, the JSON form and the metrics are all written from this one list, so the three
// always carry the same figures under the same names.
namespace kova::stat {

enum class RecordKind : uint8_t { LinkStatus, ModemStatus, Operational, BscErrors, CommsErrors };

struct RecordInfo {
    RecordKind kind;
    std::string_view key;      // JSON key: "operational_stats"
    std::string_view caption;  // table heading: "Operational statistics"
    std::string_view metric;   // metric name prefix: "kova_operational_"
    bool counters;             // counters that only grow (until flushed or wrapped), or states
};

// The five records in the order they are read and shown.
const std::vector<RecordInfo> &records();
const RecordInfo &recordInfo(RecordKind kind);

struct Figure {
    RecordKind record;
    std::string_view group;      // a counter group's caption ("Frame type statistics"), or ""
    std::string_view nameGroup;  // that group in metric names ("frames"), or ""
    std::string_view direction;  // "TX" or "RX" for a column of a group, or ""
    std::string_view label;      // the record's label of the field: "ENQ:"
    uint32_t value = 0;
};

// The figures of the records the card answered, record by record in the order of records();
// within the operational statistics: the five general counters, the frame types (TX column,
// then RX), the CAM frame types (TX, then RX), and the multipoint counters. The modem signals
// are 1 (high) or 0 (low) beside "DCD:" and "CTS:".
std::vector<Figure> figuresOf(const CardFigures &card);

// A label as a name part: the text in parentheses dropped, lower case, every run of other
// characters than letters and digits one "_", none at either end.
// "Message syncs parsed (DLE/SYN SYN):" -> "message_syncs_parsed".
std::string namePart(std::string_view label);

// The metric of a figure: the record's prefix, the group's name part and the label's, and
// "_total" for counters. "kova_operational_frames_enq_total".
std::string metricName(const Figure &figure);

}  // namespace kova::stat
