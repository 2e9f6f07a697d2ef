#pragma once

#include <string>
#include <string_view>

#include "tools/kovastat/CardFigures.h"

// The reading in the Prometheus text exposition format (version 0.0.4), as kova-exporter
// serves it.
//
// Every figure of the records is one sample of a family named after its label (see
// metricName()), with the labels card="N" and model="..." and, for the frame-type columns,
// direction="tx" or "rx". The record counters are counters, the link status fields and the
// modem signals gauges. Beside them, per card: kova_card_info (with the location),
// kova_card_registered, kova_card_up (1 when the reading answered without a time-out) and
// kova_card_timeouts; and for the reading: kova_driver_up, kova_library_timeout_seconds and
// kova_reading_timeouts, the read commands that waited out the library's time-out.
namespace kova::stat {

std::string formatMetrics(const Reading &reading);

// A label value with backslash, double quote and line feed escaped.
std::string labelValue(std::string_view text);

// The content type of the format.
inline constexpr const char *kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace kova::stat
