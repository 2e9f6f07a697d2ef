#pragma once

#include <QTimer>

#include "tools/pello/PollingEngine.h"

// The main window's system timer as a Qt timer. Qt refuses a timer only when the period
// cannot be used, which the settings never give; the monitor still handles a refusal.
namespace kova::pello {

class QtSystemTimer : public SystemTimer {
  public:
    explicit QtSystemTimer(QObject *parent) : timer_(parent) {}
    QTimer &timer() { return timer_; }
    bool start(uint16_t periodMs) override {
        timer_.start(periodMs);
        return timer_.isActive();
    }
    void stop() override { timer_.stop(); }

  private:
    QTimer timer_;
};

}  // namespace kova::pello
