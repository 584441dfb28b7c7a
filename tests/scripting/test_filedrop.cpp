// Equaliser files dropped onto the window on a real X server, delivered the way the X11
// drag-and-drop code of Qt delivers a file manager's drop: the mode is added and applied as
// `--import` adds it, and whatever stops it shows in a message box while nothing is stored
// or sent.
#include "common/boxcatcher.h"
#include "common/headsetemulator.h"
#include "common/testmain.h"
#include "bandsintests.h"
#include "importedmode.h"
#include "tuningfixture.h"

#include "app/headsetcontrol.h"
#include "device/UsbHidOperation.h"
#include "window/ToneTuningTool.h"
#include "window/filedrop.h"
#include "window/scripting.h"

#include <QMimeData>
#include <QRadioButton>
#include <QUrl>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using namespace tuning;

// Each test row opens a fresh window with openWindow, writes its equaliser files into m_files,
// hands their paths to drop and then checks the settings file, the window, the emulator's wire and
// the caught message boxes.
class FileDropTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HeadsetEmulator> m_emulator;
    // Entries of `seen` are compared with strings of the form "warning|text", as in the rows of
    // dropRefused_data.
    std::unique_ptr<BoxCatcher> m_boxes;
    std::unique_ptr<ToneTuningTool> m_window;
    // Rebuilt by each openWindow from the new window, since the drop handler is bound to one
    // window and its control.
    std::unique_ptr<HeadsetControl> m_control;
    // Null when the window was opened without a headset; uploadsDone passes this on so no uploads
    // are awaited then.
    const Headset *m_headset = nullptr;
    // Every file a row writes lives here, so the same name used by two rows is the same path.
    QTemporaryDir m_files;

    bool uploadsDone() const { return windowUploadsDone(*m_emulator, *m_window, m_headset != nullptr); }

    // Waits until the window's uploads are over, then marks the wire, so a later wireSince or
    // sentSince holds only what follows.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        m_emulator->markWire();
    }

    void openWindow(const Headset *headset, const QVector<CustomSeed> &seeds, int tab)
    {
        // The previous window is unplugged and destroyed before the settings file it read is
        // rewritten.
        closeWindow();
        writeSettingsFile({{&kModel0, seeds, {}}});
        // The headset is unplugged first so the plug below, or its absence, starts from a known
        // state.
        QCOMPARE(m_emulator->command("unplug"), QString("ok"));
        if (headset)
            QCOMPARE(m_emulator->command(QString("plug %1").arg(headset->id)), QString("ok"));
        m_window = std::make_unique<ToneTuningTool>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_headset = headset;
        // The window must show the headset before the tab is chosen, or the tab change would find
        // nothing to send to.
        if (headset)
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 1, 10000);
        settle();
        m_window->setTabWidgetIndex(tab);
        // Settled a second time, so any uploads the tab change starts are over and marked before
        // the drop.
        settle();
        // Only the drop's own uploads go out.
        m_window->m_sliderMoving = 0;
        m_window->m_sliderTicks = 0;
        m_window->m_peqSendAllowed = 0;
        m_control = createHeadsetControl(*m_window);
        // The drop handler is hooked up only once the window is settled.
        acceptEqualiserDrops(*m_window, *m_control);
        // Boxes shown while opening are forgotten, so `seen` holds only what the drop causes.
        m_boxes->seen.clear();
    }

    void closeWindow()
    {
        if (!m_window)
            return;
        // The window is made to see the disconnect before it is destroyed.
        QCOMPARE(m_emulator->command("unplug"), QString("ok"));
        if (m_headset)
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 0, 10000);
        m_window.reset();
        m_control.reset();
        m_headset = nullptr;
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        // An empty path is returned when the file cannot be written; dropAddsMode checks for it.
        // Truncate drops anything left by an earlier row with the same name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(bytes);
        return path;
    }

    // Drags `paths` over the middle of the window and drops them, as the window system
    // reports a drop; whether the window took the drop.
    bool drop(const QStringList &paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QWindow *window = m_window->windowHandle();
        // The point is in window coordinates, so it falls inside the window whatever its size.
        const QPoint at(m_window->width() / 2, m_window->height() / 2);
        const QPlatformDragQtResponse dragged =
            QWindowSystemInterface::handleDrag(window, &data, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
        if (!dragged.isAccepted()) {
            // The pointer leaves again.
            QWindowSystemInterface::handleDrag(window, nullptr, QPoint(), Qt::IgnoreAction, Qt::NoButton, Qt::NoModifier);
            // A drag turned away never reaches handleDrop; the "two files at once" row relies on
            // this false.
            return false;
        }
        return QWindowSystemInterface::handleDrop(window, &data, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
            .isAccepted();
    }

  private slots:
    void initTestCase()
    {
        // The preset files are written next to the test executable.
        writePresetFiles(QCoreApplication::applicationDirPath());
        m_emulator = std::make_unique<HeadsetEmulator>(emulatorConfig());
        QCOMPARE(m_emulator->command("spectrum rate 1"), QString("ok"));
        // One catcher serves every row; openWindow clears what it has seen.
        m_boxes = std::make_unique<BoxCatcher>();
    }

    void cleanupTestCase()
    {
        // Unplugs and destroys the window before the emulator goes.
        closeWindow();
        m_emulator.reset();
    }

    void dropAddsMode_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        // Ten gains per row; verifyImportedMode checks the first five against the upload starting
        // at band 0 and the last five against the one starting at band 5. In the GraphicEQ row
        // each point drops by 1 dB, so 1000 Hz at -4 becomes -5.
        QTest::addColumn<std::vector<int>>("bands");
        // Peaks of Q 20 on three centres: each band gets its own peak's gain and next to
        // nothing of the others.
        QTest::newRow("AutoEq ParametricEQ on the stereo tab, its long name cut to 20 characters")
            << "Sennheiser HD 650 ParametricEQ.txt"
            << QByteArray("Preamp: -5.0 dB\nFilter 1: ON PK Fc 60 Hz Gain 5.0 dB Q 20\n"
                          "Filter 2: ON PK Fc 500 Hz Gain -2.2 dB Q 20\nFilter 3: ON PK Fc 16000 Hz Gain 1.6 dB Q 20\n")
            << 1 << "Sennheiser HD 650 Pa" << std::vector<int>{0, 5, 0, 0, -2, 0, 0, 0, 0, 2};
        // Points on the centres; the loudest, 1 dB at 30 Hz, becomes 0.
        QTest::newRow("GraphicEQ on the surround tab")
            << "Game.txt" << QByteArray("GraphicEQ: 30 1; 60 0; 120 -1; 250 -2; 500 -3; 1000 -4; 2000 -5; 4000 -6; 8000 -7; 16000 -8")
            << 0 << "Game" << std::vector<int>{0, -1, -2, -3, -4, -5, -6, -7, -8, -9};
    }

    void dropAddsMode()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(std::vector<int>, bands);
        // Two custom modes of each type are seeded, so the dropped one must take position 2.
        openWindow(&kModel0, twoCustomSeeds(), tab);
        RETURN_IF_FAILED();
        const QString path = writeFile(fileName, bytes);
        QVERIFY(!path.isEmpty());

        QVERIFY(drop({path}));
        // The stored "name@2" entry is awaited before anything else is checked.
        QTRY_VERIFY_WITH_TIMEOUT(storedCustomModes(kModel0, ModeType(tab)).contains(name + "@2"), 10000);
        // The wire still holds everything since openWindow's last mark, which is only the drop's
        // uploads.
        verifyImportedMode(*m_window, *m_emulator, [this] { return uploadsDone(); }, ModeType(tab), name, 2, bands);
        RETURN_IF_FAILED();
        // A successful drop shows no message box at all.
        QCOMPARE(m_boxes->seen, QStringList());
    }

    void dropRefused_data()
    {
        QTest::addColumn<bool>("headset");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("files"); // name=content
        // An empty `box` also means drop must return false.
        QTest::addColumn<QString>("box");        // %1: the first file's path; empty: the drop is not taken
        const QString good = "Filter 1: ON PK Fc 1000 Hz Gain 3.0 dB Q 1.0\n";
        QTest::newRow("a file of another kind") << true << false << 1 << QStringList{"notes.txt=just some notes\n"}
                                                << "warning|%1: no Filter or GraphicEQ line: not an Equalizer APO or "
                                                   "AutoEq file";
        QTest::newRow("a malformed line") << true << false << 1
                                          << QStringList{"bad.txt=Preamp: -1 dB\nFilter 1: ON BP Fc 100 Hz Q 1\n"}
                                          << "warning|%1: line 2: filter type \"BP\" is not supported (PK, LSC, HSC, "
                                             "LS and HS are)";
        QTest::newRow("a sixth custom mode") << true << true << 1 << QStringList{"sixth.txt=" + good}
                                             << "warning|there are 5 stereo custom modes already, as many as the "
                                                "headset keeps; delete one first";
        QTest::newRow("a name in use") << true << false << 0 << QStringList{"Rcustom1.txt=" + good}
                                       << "warning|a surround custom mode \"Rcustom1\" exists already; choose another name";
        QTest::newRow("the microphone tab") << true << false << 2 << QStringList{"mic.txt=" + good}
                                            << "warning|An equaliser file becomes a stereo or 7.1 surround mode: drop it "
                                               "on the tab of its sound type.";
        QTest::newRow("no headset") << false << false << 1 << QStringList{"alone.txt=" + good}
                                    << "warning|no headset connected";
        QTest::newRow("two files at once") << true << false << 1 << QStringList{"one.txt=" + good, "two.txt=" + good}
                                           << "";
    }

    void dropRefused()
    {
        QFETCH(bool, headset);
        QFETCH(bool, full);
        QFETCH(int, tab);
        QFETCH(QStringList, files);
        QFETCH(QString, box);
        // The "a sixth custom mode" row uses the full seeds, so no position is free on its tab.
        openWindow(headset ? &kModel0 : nullptr, full ? fullCustomSeeds() : twoCustomSeeds(), tab);
        RETURN_IF_FAILED();
        QStringList paths;
        for (const QString &file : files)
            paths << writeFile(file.section('=', 0, 0), file.section('=', 1).toUtf8());
        // The settings file and the screen are captured after openWindow has settled, so any
        // change seen later comes from the drop.
        const QByteArray settingsBefore = readFile(settingsFilePath());
        const QString screenBefore = screenState(*m_window);

        // The window takes the drop exactly when a box is expected; the box then reports the
        // refusal.
        QCOMPARE(drop(paths), !box.isEmpty());
        if (box.isEmpty()) {
            // Turned away at once: nothing was scheduled.
            QCoreApplication::processEvents();
            QCOMPARE(m_boxes->seen, QStringList());
        } else {
            // Only the first file's path is substituted for "%1"; texts without it are compared as
            // written.
            QTRY_COMPARE_WITH_TIMEOUT(m_boxes->seen, QStringList{box.contains("%1") ? box.arg(paths.first()) : box}, 10000);
        }
        // Nothing may reach the headset since openWindow's last mark, whatever the refusal was.
        QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
        QCOMPARE(screenState(*m_window), screenBefore);
    }
};

TTT_TEST_MAIN(FileDropTest)
#include "test_filedrop.moc"
