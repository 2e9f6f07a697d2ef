#pragma once

#include <atomic>
#include <thread>

#include "sim/Machine.h"

namespace kova::sim {

// Runs the machine's processors while kovasim serves: sleeps on the doorbell until a bus
// client writes the memory of a card whose program listens, or until the next program
// wake-up is due, and then lets the machine poll. No message and no polling is needed for
// a program to see the host's writes.
class ProcessorThread {
  public:
    explicit ProcessorThread(Machine &machine);
    ~ProcessorThread();
    ProcessorThread(const ProcessorThread &) = delete;
    ProcessorThread &operator=(const ProcessorThread &) = delete;

    void stop();

  private:
    void run();

    Machine &machine_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kova::sim
