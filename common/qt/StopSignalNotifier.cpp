/*
 * Turns stop signals into a Qt signal by watching the descriptor they wake.
 */
#include "common/qt/StopSignalNotifier.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/StopSignals.h"

namespace kova::qtui {

StopSignalNotifier::StopSignalNotifier(QObject *parent) : QObject(parent) {
    platform::installStopSignals();
    const int fd = platform::stopSignalDescriptor();
    // Without a descriptor there is nothing to watch and stopRequested() is not emitted.
    if (fd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Drained first: the notifier fires as long as there is data to read.
        platform::drainStopSignalDescriptor();
        emit stopRequested();
    });
}

void closeActiveModal() {
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
    }
}

}  // namespace kova::qtui
