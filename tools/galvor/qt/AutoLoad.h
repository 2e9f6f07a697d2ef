#pragma once

#include <QDialog>

#include "tools/galvor/CardApi.h"
#include "tools/galvor/Edition.h"

class QLabel;

// AUTOLOAD, the automated loading dialog: the card being loaded (control 110) and the latest
// message line (control 101). Its cancel command (Escape or closing it) asks the loader to
// stop after the card being loaded.
namespace kova::galvor {

class AutoLoadDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AutoLoadDialog(const Edition &edition, QWidget *parent = nullptr);

    void setCardNumber(unsigned card);
    void setStatus(const QString &line);

  signals:
    void cancelRequested();

  public slots:
    void reject() override;

  private:
    QLabel *card_;
    QLabel *status_;
};

// The automated mode with its dialog: every card of the command line on a worker thread,
// then the "Loader Message" box when a load failed; returns the exit status (LoaderApp.h) once
// the last card is done and the box answered. Runs the application's event loop until then.
// A stop signal stops it as the dialog's cancel does and closes an open box.
int runAutomatedWindowed(const Edition &edition, CardApi &cards, const std::string &commandLine);

}  // namespace kova::galvor
