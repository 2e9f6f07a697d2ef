#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Window tests answer the modal windows the code under test opens: the action runs on the
// modal window as soon as one is up (the check repeats every 10 ms until then).
namespace kova::qtui::testing {

inline void whenModal(std::function<void(QWidget *)> action) {
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(10, [action] { whenModal(action); });
            return;
        }
        action(modal);
    });
}

// Presses OK on the next message box, keeping its caption and text.
inline void pressOkOnNextBox(QString *caption, QString *text = nullptr) {
    whenModal([caption, text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box == nullptr) {
            modal->close();
            return;
        }
        *caption = box->windowTitle();
        if (text != nullptr) {
            *text = box->text();
        }
        box->button(QMessageBox::Ok)->click();
    });
}

}  // namespace kova::qtui::testing
