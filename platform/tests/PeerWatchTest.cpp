#include "platform/PeerWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kova::platform {
namespace {

using namespace std::chrono_literals;

// Both ends of a connected stream socket pair; each end closed once.
struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i) {
        if (ends[i] >= 0) {
            ::close(ends[i]);
            ends[i] = -1;
        }
    }
};

bool becomesClosed(const PeerWatch &watch) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        if (watch.closed()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(PeerWatch, TrafficIsNotAClosedPeerButClosingIsNoticed) {
    SocketPair pair;
    PeerWatch watch(pair.ends[0]);
    // Data arriving and being read is what a live connection does.
    ASSERT_EQ(::write(pair.ends[1], "x", 1), 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(watch.closed());
    char byte = 0;
    ASSERT_EQ(::read(pair.ends[0], &byte, 1), 1);
    EXPECT_FALSE(watch.closed());

    pair.closeEnd(1);
    EXPECT_TRUE(becomesClosed(watch));
}

TEST(PeerWatch, AShutdownOfTheOtherSideCountsAsClosed) {
    SocketPair pair;
    PeerWatch watch(pair.ends[0]);
    ASSERT_EQ(::shutdown(pair.ends[1], SHUT_WR), 0);
    EXPECT_TRUE(becomesClosed(watch));
}

TEST(PeerWatch, EndsWhileTheConnectionIsStillOpen) {
    SocketPair pair;
    {
        PeerWatch watch(pair.ends[0]);
        EXPECT_FALSE(watch.closed());
    }  // must return without the other side ever closing
    // The socket is the caller's: it is still open and usable after the watch.
    ASSERT_EQ(::write(pair.ends[1], "y", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(pair.ends[0], &byte, 1), 1);
}

}  // namespace
}  // namespace kova::platform
