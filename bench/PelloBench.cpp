// The monitor against kovad and kovasim as their own processes, card 0 of two T380 cards
// loaded with the firmware: ticks per second with all eight views open (every view's command
// per tick), and the process's CPU time per minute while the window idles for a few seconds,
// with the default loop counting and with the timer, with no views and with all eight open.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <memory>

#include "common/cardselect/VexaToolCards.h"
#include "common/ui/ScriptedUi.h"
#include "platform/Profile.h"
#include "tests/support/LinkedPair.h"
#include "tests/support/RunningSystem.h"
#include "tools/pello/Monitor.h"
#include "tools/pello/qt/MonitorWindow.h"
#include "tools/pello/tests/FakeMonitorParts.h"

namespace {

using namespace kova;

// The machine with both cards configured and loaded, for the whole run.
struct Processes {
    testsupport::TempRoot root;
    std::unique_ptr<testsupport::RunningSystem> system;
    bool ready = false;

    Processes() {
        system = std::make_unique<testsupport::RunningSystem>(root, testsupport::kLinkedT380Pair);
        ready = testsupport::startLinkedPair(root, *system, KOVA_FIRMWARE_DIR, 0).empty();
    }
};

Processes &processes() {
    static Processes p;
    return p;
}

void BM_PollEightViews(benchmark::State &state) {
    if (!processes().ready) {
        state.SkipWithError("the machine could not be set up");
        return;
    }
    cardselect::VexaToolCards cards;
    ui::ScriptedUi ui;
    pello::testing::FakeTrace trace;
    pello::testing::FakeTimer timer;
    pello::Monitor monitor(cards, trace, timer, ui);
    monitor.create(1, nullptr);
    if (monitor.start("-0") != cardselect::CardSession::StartUp::Registered) {
        state.SkipWithError("card 0 could not be registered");
        return;
    }
    for (const pello::ViewKind &kind : pello::kViewKinds) {
        monitor.openView(kind.menuId);
    }
    for (auto _ : state) {
        monitor.engine().pollNow();
    }
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    monitor.shutdown();
}
BENCHMARK(BM_PollEightViews)->UseRealTime();

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Arguments: 1 to poll from the timer (else the default loop counting), 1 to open all views.
void BM_IdleWindowCpu(benchmark::State &state) {
    if (!processes().ready) {
        state.SkipWithError("the machine could not be set up");
        return;
    }
    constexpr int kIdleMs = 4000;
    const bool timer = state.range(0) != 0;
    const bool views = state.range(1) != 0;
    platform::profile::writeString("Polling", "use_system_timer", timer ? "1" : "0", "pello.ini");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "bench_pello";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    cardselect::VexaToolCards cards;
    double cpu = 0;
    for (auto _ : state) {
        pello::MonitorWindow window(cards);
        if (!window.start("-0")) {
            state.SkipWithError("card 0 could not be registered");
            return;
        }
        if (views) {
            for (const pello::ViewKind &kind : pello::kViewKinds) {
                window.action(kind.menuId)->trigger();
            }
        }
        window.show();
        const double before = cpuSeconds();
        QTimer::singleShot(kIdleMs, &app, &QCoreApplication::quit);
        QApplication::exec();
        cpu = cpuSeconds() - before;
        state.counters["polls"] = window.monitor().engine().polls();
    }
    state.counters["cpu_ms_per_min"] = cpu * 1000.0 * 60000.0 / kIdleMs;
}
BENCHMARK(BM_IdleWindowCpu)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
