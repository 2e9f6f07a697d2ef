#pragma once

#include <QObject>

class QSocketNotifier;

// The stop signals (SIGINT, SIGTERM, SIGHUP; platform/StopSignals) in the event loop: each
// one that arrives emits stopRequested() on the thread that made the object, as soon as an
// event loop runs there; one that arrived before the object was made is emitted at the first
// loop. Making the object installs the handlers if the program did not yet. One per program:
// the wake-ups it reads are gone for any other.
namespace kova::qtui {

class StopSignalNotifier : public QObject {
    Q_OBJECT

  public:
    explicit StopSignalNotifier(QObject *parent = nullptr);

  signals:
    void stopRequested();

  private:
    QSocketNotifier *notifier_ = nullptr;
};

// Closes the active modal window (a message box, a dialog) as its close button would, so that
// whatever waits on it goes on with its default answer; nothing when none is open.
void closeActiveModal();

}  // namespace kova::qtui
