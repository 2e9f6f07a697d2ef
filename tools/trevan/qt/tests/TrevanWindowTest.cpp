// The configurator's window driven through its real widgets under the offscreen platform, in
// both editions: a check box, the memory window or the PCI location, a save, the check list
// and the text form.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "common/protocol/BscConfig.h"
#include "common/protocol/BscConfigText.h"
#include "common/qt/tests/WhenModal.h"
#include "common/settings/BscConfigFile.h"
#include "common/settings/CardParameters.h"
#include "common/settings/KovaIni.h"
#include "platform/Registry.h"
#include "tests/support/TempRoot.h"
#include "tools/trevan/qt/CheckMessagesDialog.h"
#include "tools/trevan/qt/TrevanWindow.h"

using namespace kova;
using qtui::testing::pressOkOnNextBox;
using qtui::testing::whenModal;
using trevan::TrevanWindow;

namespace kini = settings::kovaini;
namespace bscparam = protocol::bscparam;

namespace {

// A card search that finds one dual-processor card on bus 2, slot 11, as conf440 would: the
// VxD loader form, whose manager does not open here, so that only the device is asked.
trevan::PciCardFinder oneDualCard() {
    // Answers each request with the same reply without looking at it, so the search gets this card
    // whichever request it sends.
    class OneCard : public platform::DeviceTransport {
      public:
        platform::Result<platform::DeviceReply> call(const platform::DeviceRequest &,
                                                     uint32_t) override {
            // Bus 2, slot 11. With 1 as the last field the window lists two rows for this one
            // card, processor A and processor B, as the T440 test expects.
            const protocol::PciCardEntry card{2, 11, 1};
            // The braces pass a view of one element onto the local card, which therefore has to
            // live until the encoding is done.
            const auto bytes = protocol::encodePciCardList({&card, 1});
            platform::DeviceReply reply;
            reply.output.assign(bytes.begin(), bytes.end());
            return reply;
        }
    };
    trevan::PciCardFinder finder;
    finder.createLoader = [] { return std::make_unique<trevan::VxdDriverLoader>(); };
    // Builds a new transport on each call, because the DeviceHandle takes over ownership of the
    // one it is given.
    finder.openDevice = [] {
        return platform::Result<platform::DeviceHandle>(
            platform::DeviceHandle(std::make_unique<OneCard>()));
    };
    return finder;
}

// Returns the row texts from top to bottom, so one comparison covers the number of rows, their
// order and their wording; an empty list gives an empty QStringList.
QStringList items(QListWidget *list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

// Saves the text form to path through the save-file dialog.
void saveTextFormTo(TrevanWindow &window, const QString &path) {
    // The handler has to be set up before the action is triggered: trigger() does not return while
    // the dialog is open, so the lambda runs from inside that call. It holds its own copy of path.
    whenModal([path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QString("Save Configuration in Text Form..."));
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog, so the cast makes the call
        // legal; being virtual, it still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();  // QFileDialog::accept, as Save does
    });
    window.findChild<QAction *>("writeText")->trigger();
}

}  // namespace

// Each test slot runs between init() and cleanup() with a temporary root of its own, so nothing
// saved by one test reaches the next. QtTest runs the private slots as tests, which is why the
// helpers stand in the plain private section above them.
class TrevanWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testsupport::TempRoot> root;

    // Builds a window and takes it through the first start, on which card 0 has no configuration
    // yet. It returns null when start() fails or the first box is not the expected one, and
    // callers check that with QVERIFY; the macro cannot be used here, as it returns without a
    // value.
    std::unique_ptr<TrevanWindow> started(const trevan::Edition &edition,
                                          trevan::PciCardFinder finder) {
        auto window = std::make_unique<TrevanWindow>(edition, std::move(finder));
        QString caption;
        // Set up before start(), which blocks in the box until something presses OK. The caption
        // is filled in during that call.
        pressOkOnNextBox(&caption);  // "A new configuration entry was created ..."
        if (!window->start()) {
            return nullptr;
        }
        window->show();
        // Another caption means that start-up took a different path, for example a warning about
        // the default directory, and the test would then begin from the wrong state.
        if (caption != "New Configuration") {
            qWarning() << "first box:" << caption;
            return nullptr;
        }
        return window;
    }
    // Reads card 0 through a Registry object of its own instead of the window's, so the tests see
    // what was stored and not what the widgets show.
    uint32_t value(std::string_view name) {
        platform::Registry registry;
        return settings::CardParameters(registry, 0).ReadCardParameter(name);
    }
    // Loads the file that kova.ini names for card 0. A failed load or a length other than
    // kBscConfigSize yields a newly constructed record in place of partly read data, and the
    // callers compare the result with a record built from the defaults.
    protocol::BscConfig savedRecord() {
        protocol::BscConfig record;
        const auto taken = settings::loadBscConfigFile(kini::readConfigFileName(0), record);
        return taken && *taken == protocol::kBscConfigSize ? record : protocol::BscConfig();
    }

  private slots:
    void init() {
        // The root comes first, because the registry and kova.ini used below belong to it.
        root = std::make_unique<testsupport::TempRoot>();
        platform::Registry registry;
        // With the service already registered, start-up shows no registration box ahead of the one
        // that started() waits for.
        QVERIFY(settings::RegisterKovaService(registry));
        std::filesystem::create_directories(root->path() / "cfg");
        // An empty default directory would bring up a warning as the first box, and started()
        // would then return null.
        QVERIFY(kini::writeString(kini::kSectionTrevan, kini::kKeyDefaultDirectory,
                                  (root->path() / "cfg").string())
                    .ok());
    }
    // Runs after the test function has returned, so its local window is already destroyed when the
    // root goes away.
    void cleanup() { root.reset(); }

    // Changes one option, which belongs to the record, and the memory window, which belongs to the
    // registry, then follows each to its own place after a save and to the text form.
    void isaWindowSavesTheBoxAndTheMemoryWindow() {
        auto window = started(trevan::isaEdition(), trevan::systemPciCardFinder());
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("BSCV2 TREVANurator (Card 0)"));
        auto *memory = window->findChild<QComboBox *>("memoryWindow");
        // Four segments with seven offsets each, 0x2000 apart: row 0 is 0xA0000, row 2 * 7 = 14 is
        // the default 0xD0000 and row 27 is 0xEC000.
        QCOMPARE(memory->count(), 28);
        QCOMPARE(memory->itemText(0), QString("0xA0000"));
        QCOMPARE(memory->itemText(27), QString("0xEC000"));
        QCOMPARE(memory->currentText(), QString("0xD0000"));
        QCOMPARE(window->findChild<QComboBox *>("baudRate")->count(), 11);
        QCOMPARE(window->findChild<QListWidget *>("valueList")->count(), 20);

        window->findChild<QCheckBox *>("option205")->click();  // Auto-open off
        memory->setCurrentIndex(3 * 7 + 6);                    // 0xEC000
        QString caption;
        // The changed memory window makes the save end with the restart note, so the press on OK
        // has to be arranged before the action.
        pressOkOnNextBox(&caption);
        window->findChild<QAction *>("save")->trigger();
        QCOMPARE(caption, QString("Restart KOVA Service"));
        // The address is stored in two parts: segment 0xE000 stands for 0xE0000, and adding the
        // offset 0xC000 gives the chosen 0xEC000.
        QCOMPARE(value("window_segment"), 0xE000u);
        QCOMPARE(value("window_offset"), 0xC000u);
        QCOMPARE(value("io_port"), 0x360u);
        // Auto-open is the one difference from the defaults; the memory window must not show up in
        // the record.
        protocol::BscConfig expected = protocol::BscConfig::defaults();
        expected.set(bscparam::kAutoOpen, 0);
        QVERIFY(savedRecord() == expected);

        const QString path = QString::fromStdString((root->path() / "config.txt").string());
        saveTextFormTo(*window, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        const QStringList wanted =
            QString::fromStdString(
                protocol::WriteConfigurationText(
                    expected, 0, protocol::IsaHardwareText{"0x360", "0xE000", "0xC000"}))
                .split('\n');
        QCOMPARE(lines, wanted);
    }

    // Clearing the field must reach the record without Enter, a change of focus or a save, and the
    // check must then report the stored 0.
    void valueFieldStoresAtOnceAndTheCheckListsTheFault() {
        auto window = started(trevan::isaEdition(), trevan::systemPciCardFinder());
        QVERIFY(window);
        auto *list = window->findChild<QListWidget *>("valueList");
        list->setCurrentRow(0);  // max_data_frame_size
        auto *edit = window->findChild<QLineEdit *>("value");
        QCOMPARE(edit->text(), QString("1000"));
        QCOMPARE(window->findChild<QLabel *>("maximum")->text(), QString("4000"));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(window->configurator().record().get(bscparam::kMaxDataFrameSize), 0);
        window->findChild<QAction *>("check")->trigger();
        trevan::CheckMessagesDialog *messages = window->checkMessages();
        QVERIFY(messages != nullptr);
        QVERIFY(messages->isVisible());
        QCOMPARE(items(messages->list()),
                 (QStringList{"Error: max_data_frame_size must be in the range 1-4000.",
                              "Configuration should not be saved as is."}));
        // Only Close closes the list.
        QTest::keyClick(messages, Qt::Key_Escape);
        QVERIFY(window->checkMessages() != nullptr && messages->isVisible());
        messages->findChild<QPushButton *>("close")->click();
        // The dialog may be deleted only after control is back in the event loop, so this keeps
        // processing events until the pointer is null or the wait times out.
        QTRY_VERIFY(window->checkMessages() == nullptr);
    }

    // Selecting a found row changes nothing by itself; Set copies it to the configured card, and
    // the test then looks for the location in the registry after the save.
    void t440WindowSetsTheChosenLocationAndSavesIt() {
        trevan::PciCardFinder finder = oneDualCard();
        auto window = started(trevan::t440Edition(), finder);
        QVERIFY(window);
        auto *found = window->findChild<QListWidget *>("foundCards");
        QCOMPARE(items(found), (QStringList{"  2              11              A",
                                            "  2              11              B"}));
        QVERIFY(items(window->findChild<QListWidget *>("configuredCard")).isEmpty());
        // Row 1 is processor B of the same card, so bus and slot match row 0 and the saved CPU
        // value has to be 1.
        found->setCurrentRow(1);
        window->findChild<QPushButton *>("set")->click();
        QCOMPARE(items(window->findChild<QListWidget *>("configuredCard")),
                 QStringList{" 2               11               B"});
        QCOMPARE(value("HardWareType"), 440u);

        window->findChild<QCheckBox *>("option200")->click();  // Secondary station off
        QString caption;
        // Choosing a location counts as a hardware change, so this save ends with the restart note
        // too.
        pressOkOnNextBox(&caption);
        window->findChild<QAction *>("save")->trigger();
        QCOMPARE(caption, QString("Restart KOVA Service"));
        QCOMPARE(value("BusNumber"), 2u);
        QCOMPARE(value("SlotNumber"), 11u);
        QCOMPARE(value("CPU"), 1u);
        protocol::BscConfig expected = protocol::BscConfig::defaults();
        expected.set(bscparam::kSecondaryStation, 0);
        QVERIFY(savedRecord() == expected);

        const QString path = QString::fromStdString((root->path() / "t440.txt").string());
        saveTextFormTo(*window, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n'),
                 QString::fromStdString(protocol::WriteConfigurationText(
                                            expected, 0, protocol::T440HardwareText{2, 11, 1}))
                     .split('\n'));
    }

    void directoriesDialogWritesItsFieldsAndIgnoresTheTitleBarClose() {
        auto window = started(trevan::isaEdition(), trevan::systemPciCardFinder());
        QVERIFY(window);
        bool stayedOpen = false;
        // The lambda runs inside the trigger() call below, so it can safely write to the local
        // stayedOpen, which is checked once the dialog is gone.
        whenModal([&stayedOpen](QWidget *modal) {
            QCOMPARE(modal->windowTitle(), QString("Directory and File Names"));
            auto *directory = modal->findChild<QLineEdit *>("edit101");
            QVERIFY(directory != nullptr);
            QCOMPARE(directory->maxLength(), 79);
            QVERIFY(!directory->text().isEmpty());  // filled from kova.ini
            // The fields are filled in after this attempt to close, so the values found later show
            // that the dialog was still working and that OK stored them.
            modal->close();                         // the title bar's close does nothing
            stayedOpen = modal->isVisible();
            directory->setText("/srv/kova");
            modal->findChild<QLineEdit *>("edit102")->setText("/srv/kova/test.310");
            modal->findChild<QLineEdit *>("edit103")->setText("/srv/kova/bsc.310");
            auto *buttons = modal->findChild<QDialogButtonBox *>();
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        window->findChild<QAction *>("directories")->trigger();
        QVERIFY(stayedOpen);
        QCOMPARE(kini::readDefaultDirectory(), std::string("/srv/kova"));
        QCOMPARE(kini::readString(kini::kSectionGalvor, kini::kKeyTestCode310),
                 std::string("/srv/kova/test.310"));
        QCOMPARE(kini::readString(kini::kSectionGalvor, kini::kKeyCode310),
                 std::string("/srv/kova/bsc.310"));

        // Cancel writes nothing.
        whenModal([](QWidget *modal) {
            modal->findChild<QLineEdit *>("edit101")->setText("/elsewhere");
            modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        window->findChild<QAction *>("directories")->trigger();
        QCOMPARE(kini::readDefaultDirectory(), std::string("/srv/kova"));
    }

    // close() returns false when the window refuses the close event. Cancel therefore leaves the
    // window visible with its change, and the second close has to ask again; No then lets it go
    // without saving.
    void quitWithChangesAsksAndCancelKeepsTheWindow() {
        auto window = started(trevan::isaEdition(), trevan::systemPciCardFinder());
        QVERIFY(window);
        window->findChild<QCheckBox *>("option201")->click();
        QString caption;
        whenModal([&caption](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box != nullptr);
            caption = box->windowTitle();
            box->button(QMessageBox::Cancel)->click();
        });
        QVERIFY(!window->close());
        QCOMPARE(caption, QString("Quit TREVAN"));
        QVERIFY(window->isVisible());
        whenModal([](QWidget *modal) {
            qobject_cast<QMessageBox *>(modal)->button(QMessageBox::No)->click();
        });
        QVERIFY(window->close());
    }
};

QTEST_MAIN(TrevanWindowTest)
#include "TrevanWindowTest.moc"
