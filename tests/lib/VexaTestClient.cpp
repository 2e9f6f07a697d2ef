// A second process for the library's cross-process tests.
//
//   vexa_testclient hold NAME   takes the named mutex NAME, prints "held" and waits until it is
//                               ended (a process that holds the mutex, or dies holding it)

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/NamedMutex.h"

int main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[1], "hold") != 0) {
        std::fprintf(stderr, "usage: vexa_testclient hold NAME\n");
        return 1;
    }
    auto mutex = kova::platform::NamedMutex::open(argv[2]);
    if (!mutex ||
        mutex->wait(kova::platform::kInfiniteWait) != kova::platform::WaitResult::Acquired) {
        std::fprintf(stderr, "vexa_testclient: cannot take mutex %s\n", argv[2]);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
