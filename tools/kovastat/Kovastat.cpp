/*
 * Drives the readings: each pass reads the cards, prints the result and flushes it, and wait()
 * separates the passes while watching for a stop request.
 */
#include "tools/kovastat/Kovastat.h"

#include <algorithm>

#include "platform/Clock.h"
#include "tools/kovastat/StatJson.h"
#include "tools/kovastat/StatText.h"

namespace kova::stat {

namespace {

constexpr uint32_t kStopLookMs = 100;

// Waits the seconds on the system's clock; false when a stop was requested meanwhile.
bool wait(unsigned seconds, const std::atomic<bool> &stop) {
    platform::Clock &clock = platform::clock();
    const uint32_t start = clock.tickCount();
    // Option parsing allows at most 86400 seconds, and the resulting 86400000 ms fits in 32 bits.
    const uint32_t total = seconds * 1000u;
    while (!stop.load()) {
        // Unsigned subtraction survives a wrap of the tick count: from 4294967290 to 10 is 16 ms.
        const uint32_t waited = clock.tickCount() - start;
        if (waited >= total) {
            return true;
        }
        clock.sleep(std::min(kStopLookMs, total - waited));
    }
    return false;
}

}  // namespace

int runKovastat(const StatOptions &options, FigureCollector &collector, std::ostream &out,
                bool terminal, const std::atomic<bool> &stop) {
    const bool watching = options.watchSeconds.has_value();
    // 0 means no limit. Without --watch the loop ends after one reading, even with a larger
    // --count.
    const unsigned readings = options.count.value_or(watching ? 0 : 1);
    int code = kExitOk;
    for (unsigned done = 0; readings == 0 || done < readings; ++done) {
        if (done > 0 && (!watching || !wait(*options.watchSeconds, stop))) {
            break;
        }
        const Reading reading = collector.read(options.cards);
        if (!reading.driverOpen) {
            // Kept for the rest of the run, even if a later reading opens the driver.
            code = kExitDriverUnavailable;
        }
        if (options.json) {
            out << formatJson(reading);
        } else {
            if (watching && terminal) {
                out << kClearScreen;
            } else if (done > 0) {
                out << "\n";
            }
            out << formatTable(reading);
        }
        out.flush();
        if (stop.load()) {
            break;
        }
    }
    return code;
}

}  // namespace kova::stat
