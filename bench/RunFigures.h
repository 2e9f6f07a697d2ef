#pragma once

#include <cstdio>
#include <map>
#include <string>

// Figures a benchmark program measures in one run, by name, and the ratios between them that
// it prints after the run, so that every ratio compares values of the same run.
namespace kova::bench {

inline std::map<std::string, double> &runFigures() {
    static std::map<std::string, double> table;
    return table;
}

// Prints "ratio WHAT  A/B  (A UNIT / B UNIT)" when both figures were measured.
inline void printRatio(const char *what, const std::string &a, const std::string &b,
                       const char *unit) {
    const auto &table = runFigures();
    const auto numerator = table.find(a);
    const auto denominator = table.find(b);
    if (numerator == table.end() || denominator == table.end() || denominator->second <= 0) {
        return;
    }
    std::printf("ratio %-38s %8.3f  (%.2f %s / %.2f %s)\n", what,
                numerator->second / denominator->second, numerator->second, unit,
                denominator->second, unit);
}

}  // namespace kova::bench
