// The stop signals in processes of their own (each case forks), since the handlers are
// installed once per process: a stop signal sets the flag and wakes the descriptor instead of
// ending the process; a signal the process was started with ignored stays ignored.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/StopSignals.h"

namespace kova::platform {
namespace {

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// Ends the forked child with 1 and the failed condition on standard error.
void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::fflush(stderr);
        ::_exit(1);
    }
}

class StopSignals : public ::testing::TestWithParam<int> {};

TEST_P(StopSignals, TheSignalAsksToStopAndWakesTheDescriptor) {
    const int signalNumber = GetParam();
    EXPECT_EXIT(
        {
            require(stopSignalDescriptor() == -1, "no descriptor before the installation");
            installStopSignals();
            const int fd = stopSignalDescriptor();
            require(fd >= 0, "descriptor after the installation");
            installStopSignals();
            require(stopSignalDescriptor() == fd, "a second installation keeps the descriptor");
            require(!stopRequested().load() && stopSignal() == 0, "no stop before a signal");
            require(!readable(fd), "descriptor quiet before a signal");
            ::raise(signalNumber);
            require(stopRequested().load(), "stop requested");
            require(stopSignal() == signalNumber, "the signal's number");
            require(readable(fd), "descriptor readable");
            drainStopSignalDescriptor();
            require(!readable(fd), "descriptor drained");
            require(stopRequested().load(), "the request stays after the drain");
            ::raise(signalNumber);
            require(readable(fd), "a second signal wakes it again");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) {
                             return info.param == SIGINT    ? std::string("Sigint")
                                    : info.param == SIGTERM ? std::string("Sigterm")
                                                            : std::string("Sighup");
                         });

TEST(StopSignalsIgnored, ASignalIgnoredAtStartStaysIgnored) {
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            installStopSignals();
            ::raise(SIGHUP);
            require(!stopRequested().load(), "an ignored SIGHUP asks nothing");
            require(!readable(stopSignalDescriptor()), "an ignored SIGHUP wakes nothing");
            ::raise(SIGTERM);
            require(stopRequested().load() && stopSignal() == SIGTERM, "SIGTERM still asks");
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace kova::platform
