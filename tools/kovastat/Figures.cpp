/*
 * Turns the records read from a card into one flat list of figures and gives each figure its
 * metric name. figuresOf() appends the records present one after another, with addOperational()
 * laying out the grouped counters, and metricName() later finds the figure's record through
 * recordInfo() and joins its prefix, group and label. The table and JSON writers open headings by
 * comparing neighbouring figures, so the order of appending is part of the result.
 */
#include "tools/kovastat/Figures.h"

#include <cctype>

namespace kova::stat {

const std::vector<RecordInfo> &records() {
    static const std::vector<RecordInfo> list = {
        {RecordKind::LinkStatus, "link_status", "Link status", "kova_link_", false},
        {RecordKind::ModemStatus, "modem_status", "Modem status", "kova_modem_", false},
        {RecordKind::Operational, "operational_stats", "Operational statistics",
         "kova_operational_", true},
        {RecordKind::BscErrors, "bsc_error_stats", "Protocol error statistics", "kova_bsc_error_",
         true},
        {RecordKind::CommsErrors, "comms_error_stats", "Communications error statistics",
         "kova_comms_error_", true},
    };
    return list;
}

const RecordInfo &recordInfo(RecordKind kind) {
    // The kind's number is the index, so the list must keep the order of the enum: BscErrors is 3
    // and finds the fourth entry.
    return records()[static_cast<std::size_t>(kind)];
}

namespace {

void addOperational(std::vector<Figure> &out, const protocol::OperationalStats &stats) {
    using namespace protocol;
    // One index picks both the label and the counter, so a value cannot end up beside another
    // field's label.
    const auto add = [&](std::string_view group, std::string_view nameGroup,
                         std::string_view direction, std::size_t index) {
        out.push_back({RecordKind::Operational, group, nameGroup, direction,
                       operationalStatsLabel(index), stats.counters[index]});
    };
    for (std::size_t i = 0; i < opstat::kFirstFrameSent; ++i) {
        add("", "", "", i);
    }
    // The whole TX column goes in before the RX column. recordsJson() opens an object whenever the
    // direction changes, so interleaved columns would give it repeated "TX" and "RX" members.
    for (std::size_t t = 0; t < kFrameTypeCount; ++t) {
        add(kFrameTypeGroupCaption, "frames", "TX", opstat::kFirstFrameSent + t);
    }
    for (std::size_t t = 0; t < kFrameTypeCount; ++t) {
        add(kFrameTypeGroupCaption, "frames", "RX", opstat::kFirstFrameReceived + t);
    }
    for (std::size_t t = 0; t < kCamFrameTypeCount; ++t) {
        add(kCamGroupCaption, "cam_frames", "TX", opstat::kFirstCamFrameSent + t);
    }
    for (std::size_t t = 0; t < kCamFrameTypeCount; ++t) {
        add(kCamGroupCaption, "cam_frames", "RX", opstat::kFirstCamFrameReceived + t);
    }
    for (std::size_t i = opstat::kTotalPolls; i < kOperationalCounterCount; ++i) {
        add(kMultipointGroupCaption, "", "", i);
    }
}

}  // namespace

std::vector<Figure> figuresOf(const CardFigures &card) {
    using namespace protocol;
    std::vector<Figure> out;
    // An absent record adds nothing, rather than zeros that would read as real values.
    if (card.link) {
        const auto bytes = encodeLinkStatus(*card.link);
        for (std::size_t i = 0; i < kLinkStatusSize; ++i) {
            out.push_back({RecordKind::LinkStatus, "", "", "", kLinkStatusLabels[i], bytes[i]});
        }
    }
    if (card.modem) {
        out.push_back({RecordKind::ModemStatus, "", "", "", kDcdLabel, card.modem->dcd ? 1u : 0u});
        out.push_back({RecordKind::ModemStatus, "", "", "", kCtsLabel, card.modem->cts ? 1u : 0u});
    }
    if (card.operational) {
        addOperational(out, *card.operational);
    }
    if (card.bscErrors) {
        for (std::size_t i = 0; i < kBscErrorCounterCount; ++i) {
            out.push_back({RecordKind::BscErrors, "", "", "", kBscErrorLabels[i],
                           card.bscErrors->counters[i]});
        }
    }
    if (card.commsErrors) {
        for (std::size_t i = 0; i < kCommsErrorCounterCount; ++i) {
            out.push_back({RecordKind::CommsErrors, "", "", "", kCommsErrorLabels[i],
                           card.commsErrors->counters[i]});
        }
    }
    return out;
}

std::string namePart(std::string_view label) {
    std::string name;
    int depth = 0;
    bool gap = false;
    for (const char c : label) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Held at 0, so a stray closing parenthesis does not make the text after it count as
            // nested.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && std::isalnum(static_cast<unsigned char>(c))) {
            // The separator is written only once a further character follows, so none can end the
            // name. "Tx (P) / Rx" gives "tx_rx", everything between the words being a single gap.
            if (gap && !name.empty()) {
                name += '_';
            }
            gap = false;
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        gap = true;
    }
    return name;
}

std::string metricName(const Figure &figure) {
    const RecordInfo &info = recordInfo(figure.record);
    std::string name(info.metric);
    // The multipoint counters have a caption but no name group, so "Total polls:" becomes
    // "kova_operational_total_polls_total". The direction is left out too: TX and RX share a
    // metric and differ by a label.
    if (!figure.nameGroup.empty()) {
        name += figure.nameGroup;
        name += '_';
    }
    name += namePart(figure.label);
    if (info.counters) {
        name += "_total";
    }
    return name;
}

}  // namespace kova::stat
