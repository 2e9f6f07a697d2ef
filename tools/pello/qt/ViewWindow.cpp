/*
 * Builds the controls of one view from its menu id and copies the core's values into them. The
 * constructor picks one of three layouts, for the station list, the meter or a labelled record,
 * and the pointers it leaves null tell refresh() which layout it has. Button presses go straight
 * to the view, while closing is only announced by a signal, whose receiver destroys the view.
 */
#include "tools/pello/qt/ViewWindow.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tools/pello/StationListView.h"
#include "tools/pello/StatusViews.h"
#include "tools/pello/ViewLabels.h"

namespace kova::pello {

namespace {

QString text(std::string_view s) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QLabel *valueLabel(const char *name, int index, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Name and index together make the object name by which a control can be found, so "value" and
    // 0 give "value0".
    label->setObjectName(QString("%1%2").arg(name).arg(index));
    return label;
}

}  // namespace

ViewWindow::ViewWindow(View &view, CommandPort &port, QWidget *parent)
    : QMdiSubWindow(parent), view_(view), menuId_(view.menuId()) {
    setObjectName(text(view.kind().windowClass));
    setWindowTitle(text(view.kind().caption));
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    body->setFont(QFont("MS Sans Serif", 8));
    auto *buttons = new QHBoxLayout();

    if (menuId_ == viewid::kStationList) {
        // The cast relies on the registry making a StationListView for this id; the meter's cast
        // in refresh() rests on the same pairing.
        auto &stations = static_cast<StationListView &>(view);
        body->setFont(QFont("Courier", 10));
        auto *heading = new QLabel(text(kStationListHeading), body);
        list_ = new QListWidget(body);
        list_->setObjectName("stations");  // list box 101
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The heading takes the body's Courier font, set above, so its width is that of the list's
        // columns. A heading 400 pixels wide gives a list at least 430 wide, the scroll bar
        // included.
        list_->setMinimumWidth(heading->sizeHint().width() + 30);
        layout->addWidget(heading);
        layout->addWidget(list_);
        auto *pause = new QPushButton(stations.pauseButtonText(), body);
        pause->setObjectName("pause");  // 100
        connect(pause, &QPushButton::clicked, this, [&stations, pause] {
            stations.togglePause();
            pause->setText(stations.pauseButtonText());
        });
        buttons->addWidget(pause);
    } else if (menuId_ == viewid::kPollingMeter) {
        indicator_ = new QRadioButton(text(kTickIndicatorText), body);  // 101
        indicator_->setObjectName("indicator");
        // Without auto-exclusion refresh() can clear the button as freely as set it, and with
        // mouse events passed through, a click cannot change it.
        indicator_->setAutoExclusive(false);
        indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(indicator_);
        auto *form = new QFormLayout();
        values_ = {valueLabel("value", 0, body), valueLabel("value", 1, body)};  // 100, 110
        form->addRow(text(kNotifyLabel), values_[0]);
        form->addRow(text(kNotifyExtendedLabel), values_[1]);
        layout->addLayout(form);
    } else {
        auto *form = new QFormLayout();
        const std::vector<std::string_view> labels = viewLabels(menuId_);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            values_.push_back(valueLabel("value", static_cast<int>(i), body));  // 200 + i
            form->addRow(text(labels[i]), values_.back());
        }
        layout->addLayout(form);
    }
    if (view.hasFlush()) {
        auto *flush = new QPushButton("FLUSH", body);
        flush->setObjectName("flush");  // 550
        // The port is captured by reference and used long after the constructor returns, so it
        // must outlive this window.
        connect(flush, &QPushButton::clicked, this, [this, &port] { view_.flush(port); });
        buttons->addWidget(flush);
    }
    auto *close = new QPushButton("&Close", body);
    close->setObjectName("close");  // 399
    close->setDefault(true);
    // The button takes the same path as the system menu's Close, through closeEvent().
    connect(close, &QPushButton::clicked, this, &QMdiSubWindow::close);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setWidget(body);
    refresh();
}

void ViewWindow::refresh() {
    // The indicator is copied ahead of the revision check, so it follows the core even when the
    // revision has not moved.
    if (indicator_ != nullptr) {
        indicator_->setChecked(static_cast<PollingMeterView &>(view_).indicator());
    }
    if (view_.revision() == shownRevision_) {
        return;
    }
    // The shown revision starts at the largest 32-bit value, so a view at revision 0 is drawn by
    // the constructor's call and then left alone until its revision changes.
    shownRevision_ = view_.revision();
    const std::vector<std::string> &values = view_.values();
    if (list_ != nullptr) {
        list_->clear();
        for (const std::string &line : values) {
            list_->addItem(QString::fromStdString(line));
        }
        return;
    }
    // The shorter of the two lists sets the end; labels without a value keep their text.
    for (std::size_t i = 0; i < values_.size() && i < values.size(); ++i) {
        values_[i]->setText(QString::fromStdString(values[i]));
    }
}

void ViewWindow::closeEvent(QCloseEvent *event) {
    event->accept();
    if (!closing_) {
        // Set before the signal, whose receiver destroys the view. A further close event then
        // sends no second request, and changeEvent() leaves the dead view alone.
        closing_ = true;
        emit closeRequested(menuId_);
    }
}

void ViewWindow::changeEvent(QEvent *event) {
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !closing_) {
        // This tells the core about minimising done on the window itself, not only through the
        // menu.
        view_.setMinimized(isMinimized());
    }
}

}  // namespace kova::pello
