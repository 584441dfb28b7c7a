// The commands end to end: the real program run as `ToneTuningTool --mode ...`, talking to
// a window in this test (so the test sees its buttons) or to a program the command starts
// itself, with the emulated headset. Asserted: the exit code and the printed answer, the
// bytes the headset gets, the settings file, and what the window shows.
#include "bandsintests.h"
#include "common/boxcatcher.h"
#include "common/checkedbuttons.h"
#include "common/headsetemulator.h"
#include "common/instancesandbox.h"
#include "common/testmain.h"
#include "bandsintests.h"
#include "importedmode.h"
#include "tuningfixture.h"

#include "app/localsocketactivation.h"
#include "app/scriptprotocol.h"
#include "device/UsbHidOperation.h"
#include "tools/headset-emulator/controlclient.h"
#include "window/ToneTuningTool.h"
#include "window/scripting.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>

#include <csignal>
#include <memory>

using namespace tuning;
using instancetest::processesOf;

namespace
{

// A command may start the program; under a sanitizer on a loaded machine that takes a while.
const int kCommandTimeoutMs = 90000;

using Run = instancetest::CommandRun;

// Brings a gain list to exactly ten bands: shorter lists get zeros appended and longer ones are
// cut. A preset of seven bands such as Jazz therefore compares as its seven gains followed by 0 0
// 0, which is how the sliders and the uploads are checked.
std::vector<int> padded(std::vector<int> bands)
{
    bands.resize(10, 0);
    return bands;
}

// Renders gains as the "bands:" line of an import's answer: each number in decimal, separated by
// single spaces. For example {0, -3, 12} becomes "0 -3 12", and an empty list gives an empty
// string.
QString bandsText(const std::vector<int> &bands)
{
    QStringList words;
    for (const int gain : bands)
        words << QString::number(gain);
    return words.join(' ');
}

// These are the text forms switchRequests gives for the switch requests the microphone commands
// cause. kEncOff is expected after "--mic off", and kEncOn among the requests of a re-apply with
// the microphone on.
const QString kEncOn = "01 00 00 00 01 00";
const QString kEncOff = "01 00 00 00 02 00";


} // namespace

// Plays both sides of the command line. For most tests it hosts a real window and its command
// channel in this process, so a command run as a child process finds that window; the test then
// inspects the emulated headset's traffic, the settings file and the widgets. Tests that need no
// window close it and let the command start a hidden copy of the program, which talks to a
// separately configured emulator. The window is reused across data rows whose key and headset
// match, so the rows of one test can build on each other.
class ScriptingTest : public QObject
{
    Q_OBJECT

    // A copy of the program beside preset files of its own; commands run it, and a command
    // that finds no instance starts it.
    QTemporaryDir m_programDir;
    // Path of the copy of the program inside m_programDir. Commands run it, and
    // processesOf(m_program) is used to count and kill the programs a command started.
    QString m_program;
    // Created once in initTestCase and checked with isValid. It is released only in
    // cleanupTestCase, after the window is closed and every started program has been killed.
    std::unique_ptr<instancetest::InstanceSandbox> m_sandbox;
    // The emulator this process controls. It is plugged and unplugged by command lines, and read
    // through markWire, wireSince and sentSince for what went out after the last mark.
    std::unique_ptr<HeadsetEmulator> m_emulator;
    // Collects the boxes the window shows as "kind|title" strings in seen, and may run onBox when
    // one opens. Most tests assert that seen is empty after their command.
    std::unique_ptr<BoxCatcher> m_boxes;
    // The window that commands reach while one is open. m_control and m_channel are built from it
    // and must be released before it; closeWindow does this in that order.
    std::unique_ptr<ToneTuningTool> m_window;
    // The command handler createHeadsetControl makes for the window; m_channel hands commands to
    // it.
    std::unique_ptr<HeadsetControl> m_control;
    // Listens on the default server name, which is the name that commands and rawExchange connect
    // to. It serves both the window and m_control.
    std::unique_ptr<LocalSocketActivation> m_channel;
    // The headset the open window was made with, or null for a window opened with nothing plugged
    // in. Together with m_key it decides whether openWindow may reuse the window.
    const Headset *m_headset = nullptr;
    // Names the state the open window was prepared for. Tests that leave the window or the
    // settings altered clear it, so the next openWindow builds a fresh window even under the same
    // key.
    QString m_key;
    // The emulator of a program a command started: its own folder, driven from outside.
    QTemporaryDir m_startedEmulator;
    // Equaliser files the commands read and write.
    QTemporaryDir m_eqFiles;

    // Sends one line to the emulator and reports success only for the exact answer "ok". Any other
    // answer is logged next to the line that caused it, so a failing QVERIFY around the call shows
    // the emulator's own words.
    bool emulatorCommand(const QString &line)
    {
        const QString answer = m_emulator->command(line);
        if (answer != "ok")
            qWarning("emulator: \"%s\" answered \"%s\"", qPrintable(line), qPrintable(answer));
        return answer == "ok";
    }

    // Runs the program with `arguments` while this test's event loop turns, so that a
    // window served here can answer.
    Run runCommand(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                   const QString &workingDirectory = QString())
    {
        // Every command gets the same 90 s limit. An empty workingDirectory is passed on as is;
        // importFile passes the folder of the equaliser files so that a relative file name
        // resolves there.
        return instancetest::runCommand(m_program, arguments, env, kCommandTimeoutMs, workingDirectory);
    }

    // Either reuses the open window or builds a fresh one from a newly written settings file. A
    // failed QVERIFY in here only leaves this helper, so every caller checks RETURN_IF_FAILED
    // right after the call.
    void openWindow(const Headset *headset, const QString &key, const QVector<CustomSeed> &seeds = fullCustomSeeds())
    {
        // Reuse needs the same key and the same headset. Only the seen boxes are cleared and the
        // wire is marked, so the tab, the buttons and the remembered mode left by the previous row
        // carry over. The modeByName rows all use "modes" and rely on this.
        if (m_window && m_key == key && m_headset == headset) {
            m_boxes->seen.clear();
            m_emulator->markWire();
            return;
        }
        // Removes any previous window and its channel first, so only one window and one channel
        // exist at a time.
        closeWindow();
        // A program a command started would answer in place of this window.
        stopStartedPrograms();
        // The stored custom modes of the first model are rewritten before the window exists, so
        // every fresh window starts from the same file whatever an earlier test saved.
        writeSettingsFile({{&kModel0, seeds, {}}});
        // Unplugging first, then plugging only the wanted headset, leaves the emulator with
        // exactly that device. With a null headset it stays empty and the window opens with none.
        QVERIFY(emulatorCommand("unplug"));
        if (headset)
            QVERIFY(emulatorCommand(QString("plug %1").arg(headset->id)));
        m_window = std::make_unique<ToneTuningTool>();
        m_window->show();
        m_headset = headset;
        m_key = key;
        // Gives the window up to 10 s to show the one device before settling. Without a headset
        // there is nothing to wait for.
        if (headset)
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 1, 10000);
        // Lets the uploads a new connection causes finish, and marks the wire after them, so later
        // checks see only the traffic the test itself causes.
        settle();
        // The control and the channel are created only after settle, so no command can reach the
        // window before its start-up uploads are done.
        m_control = createHeadsetControl(*m_window);
        m_channel = std::make_unique<LocalSocketActivation>(LocalSocketActivation::defaultServerName());
        m_channel->serve(m_window.get());
        m_channel->serveCommands(m_control.get());
        // Boxes shown while the window started are forgotten; tests assert only on boxes their own
        // steps raise.
        m_boxes->seen.clear();
    }

    // Tears down in the reverse order of openWindow. The channel and the control go first, so no
    // command reaches a window being destroyed. Then the headset is unplugged and, if there was
    // one, the window gets up to 10 s to drop it before it is deleted. With no window open it does
    // nothing, so it may be called at any point.
    void closeWindow()
    {
        if (!m_window)
            return;
        m_channel.reset();
        m_control.reset();
        QVERIFY(emulatorCommand("unplug"));
        if (m_headset)
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 0, 10000);
        m_window.reset();
        // Clearing these makes the next openWindow build anew even for the same key and headset.
        m_headset = nullptr;
        m_key.clear();
    }

    // True once windowUploadsDone finds the window's uploads complete on the emulator. The third
    // argument tells it whether a headset is plugged in at all.
    bool uploadsDone() const { return windowUploadsDone(*m_emulator, *m_window, m_headset != nullptr); }

    // Waits up to 10 s for pending uploads, then marks the wire, so wireSince and sentSince start
    // after them.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        m_emulator->markWire();
    }

    // Slider moves may upload on their own once the rate limiter allows it; shut, only the
    // command's own uploads go out.
    void shutRateLimiter()
    {
        // Tests call this after settle and before their command, since sentSince must then hold
        // only what the command itself causes.
        m_window->m_sliderMoving = 0;
        m_window->m_sliderTicks = 0;
        m_window->m_peqSendAllowed = 0;
    }

    // Finds a radio button of the window by its object name; the result is null when no child has
    // that name.
    QRadioButton *radio(const QString &name) const { return m_window->findChild<QRadioButton *>(name); }

    // ---- programs started by a command
    QString startedWireLog() const { return m_startedEmulator.filePath("wire.log"); }

    // Prepares the environment for a command that must start its own program. It copies the
    // emulator's configuration with the first device's "plugged" set as asked, writes it to
    // config.json, and adds the paths of the control socket and the wire log in m_startedEmulator.
    // emulatorConfig must list at least one device.
    QProcessEnvironment startedEnvironment(bool headset) const
    {
        QJsonObject config = QJsonDocument::fromJson(emulatorConfig()).object();
        QJsonArray devices = config.value("devices").toArray();
        QJsonObject first = devices[0].toObject();
        first.insert("plugged", headset);
        devices[0] = first;
        config.insert("devices", devices);
        QFile file(m_startedEmulator.filePath("config.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(config).toJson());
        file.close();
        // The previous wire log is deleted, so readWire later sees only the traffic of the program
        // this environment starts.
        QFile::remove(startedWireLog());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HEADSET_EMULATOR_CONFIG", file.fileName());
        env.insert("HEADSET_EMULATOR_CONTROL", m_startedEmulator.filePath("control.sock"));
        env.insert("HEADSET_EMULATOR_WIRE_LOG", startedWireLog());
        return env;
    }

    // Sends SIGKILL to every process running the copied program, then waits up to 20 s until
    // processesOf finds none. Any program a command started would otherwise answer in place of the
    // window here.
    void stopStartedPrograms()
    {
        for (qint64 pid : processesOf(m_program))
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(m_program).isEmpty(), 20000);
    }

    // A client of the socket that says exactly `bytes` and reads what comes back until the
    // instance hangs up.
    QByteArray rawExchange(const QByteArray &bytes, int timeoutMs = 20000)
    {
        QLocalSocket socket;
        socket.connectToServer(LocalSocketActivation::defaultServerName());
        // A failed connection returns a marker text instead of bytes, so the comparison against
        // the expected answer shows what happened.
        if (!socket.waitForConnected(5000))
            return "(no connection)";
        // Empty bytes write nothing. The client then connects and stays silent, which is how the
        // busy probe and the "sends nothing" row work.
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // Reads until the instance hangs up or timeoutMs passes. The default 20 s outlasts the
        // 5000 ms after which the expected answers show the instance ending a silent session.
        while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < timeoutMs) {
            // A fresh spy is made on each turn, and the loop waits only while nothing is buffered.
            // Data that arrived before the spy existed is therefore still read. The wait is capped
            // at 200 ms so the connection state is checked often.
            QSignalSpy readable(&socket, &QLocalSocket::readyRead);
            if (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState)
                readable.wait(200);
            answer += socket.readAll();
        }
        // Collects bytes that arrived together with the hang-up, after the loop has seen the
        // disconnected state.
        answer += socket.readAll();
        // If the instance never closed the connection, "(still connected)" is appended, so a
        // comparison shows that it kept the client.
        return socket.state() == QLocalSocket::ConnectedState ? answer + "(still connected)" : answer;
    }

    // After a refused command: a round trip through the instance, so anything the refused
    // command had set off would be on the wire by now, then nothing sent, stored or shown.
    void verifyNothingChanged(const QByteArray &settingsBefore, const QString &screenBefore)
    {
        // The --status round trip goes through the same instance after the refused command, so
        // anything that command set off is on the wire before the checks. A status request itself
        // sends nothing to the headset, as hostileClients asserts.
        QCOMPARE(runCommand({"--status"}).exitCode, 0);
        // With no argument, sentSince returns everything sent since the last mark; every caller
        // marked the wire before its command.
        QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
        QCOMPARE(screenState(*m_window), screenBefore);
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // An equaliser file below the folder the commands run in; its full path.
    QString writeEqFile(const QString &relativePath, const QByteArray &bytes)
    {
        // The path is relative to m_eqFiles, and missing parent folders are created;
        // "eq/FixedBandEQ.txt" gets its eq/ folder, for example. An empty result means the file
        // could not be opened, which callers check with QVERIFY.
        const QString path = m_eqFiles.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(bytes);
        return path;
    }

  private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        // Preset files go beside the test binary, for the window in this process, and beside the
        // copy of the program, for the programs that commands start.
        writePresetFiles(QCoreApplication::applicationDirPath());
        m_program = m_programDir.filePath("ToneTuningTool");
        // Every test runs this copy, so a missing TTT_BIN_DIR or binary stops the run here.
        QVERIFY(QFile::copy(qEnvironmentVariable("TTT_BIN_DIR") + "/ToneTuningTool", m_program));
        writePresetFiles(m_programDir.path());
        // The sandbox named "ttt-scripting" is held for the whole run; if it is not valid, nothing
        // else is set up.
        m_sandbox = std::make_unique<instancetest::InstanceSandbox>("ttt-scripting");
        QVERIFY(m_sandbox->isValid());
        m_emulator = std::make_unique<HeadsetEmulator>(emulatorConfig());
        // Sent once for the whole run, before any window exists.
        QVERIFY(emulatorCommand("spectrum rate 1"));
        m_boxes = std::make_unique<BoxCatcher>();
    }

    // Reverses initTestCase. The window needs the emulator to unplug its headset, and started
    // programs are killed before the emulator and the sandbox go.
    void cleanupTestCase()
    {
        closeWindow();
        stopStartedPrograms();
        m_emulator.reset();
        m_sandbox.reset();
    }

    // ------------------------------------------------------------------------------------
    // Every preset of both types and a custom mode of each, by name: the same upload as a
    // click on its button, the settings file, the button checked on its tab.
    void modeByName_data()
    {
        // type is both the tab index and the ModeType value: 1 for stereo, 0 for surround.
        // position is the mode's index among the presets or the custom modes of that type.
        // modeNumber is expected in both halves of the upload.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("modeNumber");
        QTest::addColumn<QString>("out");
        // The rows share one window and run in order. Each starts from where the previous row left
        // the tab and the buttons, which is what names such as "from the surround tab" and
        // "Customize already chosen" rely on.
        QTest::newRow("stereo Pop") << QStringList{"--mode", "Pop", "--type", "stereo"} << 1 << false << 0
                                    << "radioButton_Stereo_Pop" << 0 << "mode: Pop (stereo preset)\n";
        QTest::newRow("stereo Rock & Roll by its shown name")
            << QStringList{"--mode", "Rock & Roll"} << 1 << false << 1 << "radioButton_Stereo_RockRoll" << 1
            << "mode: Rock & Roll (stereo preset)\n";
        QTest::newRow("stereo Deep Bass") << QStringList{"--mode", "Deep Bass", "--type", "stereo"} << 1 << false
                                          << 2 << "radioButton_Stereo_DeepBass" << 2
                                          << "mode: Deep Bass (stereo preset)\n";
        // Surround presets get mode numbers from 16 by position: Deep Bass 16, FPS 17, MOBA 18,
        // Solvane Optimised 19. Stereo presets get 0 to 5.
        QTest::newRow("surround FPS from the stereo tab")
            << QStringList{"--mode", "FPS"} << 0 << false << 1 << "radioButton_Surround_FPS" << 17
            << "mode: FPS (surround preset)\n";
        QTest::newRow("stereo Jazz of seven bands from the surround tab")
            << QStringList{"--mode", "Jazz"} << 1 << false << 3 << "radioButton_Stereo_Jazz" << 3
            << "mode: Jazz (stereo preset)\n";
        QTest::newRow("stereo Classic") << QStringList{"--mode=Classic"} << 1 << false << 4
                                        << "radioButton_Stereo_Classic" << 4 << "mode: Classic (stereo preset)\n";
        // The command asks for "Tavo Standard", the name in the preset files. The answer gives the
        // shown name "Solvane Optimised", while the button keeps the file's name.
        QTest::newRow("stereo Solvane Optimised by its name in the files")
            << QStringList{"--mode", "Tavo Standard", "--type", "stereo"} << 1 << false << 5
            << "radioButton_Stereo_TavoStandard" << 5 << "mode: Solvane Optimised (stereo preset)\n";
        QTest::newRow("surround Deep Bass") << QStringList{"--mode", "Deep Bass", "--type", "surround"} << 0
                                            << false << 0 << "radioButton_Surround_DeepBass" << 16
                                            << "mode: Deep Bass (surround preset)\n";
        QTest::newRow("surround MOBA in small letters") << QStringList{"--mode", "moba"} << 0 << false << 2
                                                        << "radioButton_Surround_Moba" << 18
                                                        << "mode: MOBA (surround preset)\n";
        QTest::newRow("surround Solvane Optimised, the surround tab current")
            << QStringList{"--mode", "Solvane Optimised", "--type", "surround"} << 0 << false << 3
            << "radioButton_Surround_TavoStandard" << 19 << "mode: Solvane Optimised (surround preset)\n";
        // Buttons count from 1 and positions from 0. Position 2 of the stereo custom modes is
        // radioButton_Stereo_Custom3, with uuid "{Scustom2}" and mode number 8, which is 6 + 2 as
        // in ampersandNames.
        QTest::newRow("stereo custom mode from the surround tab")
            << QStringList{"--mode", "Scustom2"} << 1 << true << 2 << "radioButton_Stereo_Custom3" << 8
            << "mode: Scustom2 (stereo custom)\n";
        QTest::newRow("another stereo custom mode, Customize already chosen")
            << QStringList{"--mode", "Scustom4"} << 1 << true << 4 << "radioButton_Stereo_Custom5" << 10
            << "mode: Scustom4 (stereo custom)\n";
        // Surround custom position 0 expects mode number 22 and the uuid "{Rcustom0}".
        QTest::newRow("surround custom mode") << QStringList{"--mode", "Rcustom0", "--type", "surround"} << 0 << true
                                              << 0 << "radioButton_Surround_Custom1" << 22
                                              << "mode: Rcustom0 (surround custom)\n";
        QTest::newRow("stereo preset again after a custom mode")
            << QStringList{"--mode", "Pop", "--type", "stereo"} << 1 << false << 0 << "radioButton_Stereo_Pop" << 0
            << "mode: Pop (stereo preset)\n";
    }

    // Runs one --mode command against the shared window. It checks the answer, the last upload of
    // each half, the remembered uuid, the current tab, the checked buttons and the sliders.
    void modeByName()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, type);
        QFETCH(bool, custom);
        QFETCH(int, position);
        QFETCH(QString, button);
        QFETCH(int, modeNumber);
        QFETCH(QString, out);
        const ModeType modeType = ModeType(type);
        // Every row uses the key "modes", so the window is built once and then reused.
        openWindow(&kModel0, "modes");
        RETURN_IF_FAILED();
        shutRateLimiter();
        m_emulator->markWire();

        const Run run = runCommand(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, 0);

        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        // peqRequests turns the wire since the mark into upload halves. Each half carries its
        // first band (0 or 5), the mode number and five gains.
        const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
        // A preset goes up once, as after its click; the way to a custom mode may pass
        // "Customize" (flat bands, then a custom mode), as a user's clicks do.
        if (!custom)
            QCOMPARE(peq.size(), 2);
        // Custom modes may produce more than two halves, because the way to them can pass
        // Customize with flat bands first.
        QVERIFY(peq.size() >= 2);
        const std::vector<int> expected =
            padded(custom ? customBands(modeType, position) : presetBands(kModel0, modeType, position));
        // Halves of quick successive uploads interleave (each upper half follows 20 ms
        // later); the headset ends with the last of each.
        PeqHalf lower, upper;
        // Keeps the last half of each kind. For halves arriving as lower A, lower B, upper A,
        // upper B, both lower and upper end up as B's, which is the pair the headset holds last.
        for (const PeqHalf &half : peq)
            (half.first == 0 ? lower : upper) = half;
        QCOMPARE(lower.first, 0);
        QCOMPARE(lower.mode, modeNumber);
        // The expected gains split five and five: bands 0 to 4 in the lower half and 5 to 9 in the
        // upper.
        QCOMPARE(lower.gains, std::vector<int>(expected.begin(), expected.begin() + 5));
        QCOMPARE(upper.first, 5);
        QCOMPARE(upper.mode, modeNumber);
        QCOMPARE(upper.gains, std::vector<int>(expected.begin() + 5, expected.end()));

        // For a custom mode the uuid is built from the type and the position, so type 1 with
        // position 2 gives "{Scustom2}". Presets take theirs from presetUuid.
        const QString uuid = custom ? QString("{%1custom%2}").arg(type == Stereo ? "S" : "R").arg(position)
                                    : presetUuid(kModel0, modeType, position);
        QCOMPARE(rememberedUuid(kModel0), uuid);
        // type is compared with the tab index directly: the stereo tab is index 1 and surround
        // index 0.
        QCOMPARE(m_window->ui.tabWidget->currentIndex(), type);
        QVERIFY2(radio(button)->isChecked(), qPrintable(button));
        // A custom mode also needs the Customize button of its tab checked, as after a user's
        // clicks.
        if (custom)
            QVERIFY(radio(type == Stereo ? "radioButton_Stereo_Customize" : "radioButton_Surround_Customize")->isChecked());
        QCOMPARE(m_window->getSliderValue(modeType), expected);
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // ------------------------------------------------------------------------------------
    // Custom modes whose names hold "&": their buttons show it doubled ("R&&B", not an
    // accelerator on B), and the command must still find the mode it names, not the first
    // custom mode of the type.
    void ampersandNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("madeInTheWindow"); // renamed there before the command
        // position indexes the five seeded names, so each row's name and position agree: "R&B" is
        // seeded at position 1.
        QTest::newRow("R&B applied Chill") << "R&B" << 1 << false;
        QTest::newRow("Rock & Metal applied Chill") << "Rock & Metal" << 2 << false;
        QTest::newRow("Drums&Bass applied Chill") << "Drums&Bass" << 3 << false;
        QTest::newRow("a name with two ampersands applied Chill") << "A&&B" << 4 << false;
        // Uses position 4, whose seed "A&&B" is first renamed to "R&B Mix" in the window.
        QTest::newRow("R&B Mix made in the window applied Chill") << "R&B Mix" << 4 << true;
    }

    void ampersandNames()
    {
        QFETCH(QString, name);
        QFETCH(int, position);
        QFETCH(bool, madeInTheWindow);
        QVector<CustomSeed> seeds;
        // Seeded in this order, each with customBands of its index and the uuid
        // "{Scustom<index>}". Chill comes first, at position 0.
        const QStringList names{"Chill", "R&B", "Rock & Metal", "Drums&Bass", "A&&B"};
        for (int index = 0; index < names.size(); ++index)
            seeds.append(
                {names[index], Stereo, index, customBands(Stereo, index), QString("{Scustom%1}").arg(index)});
        // A window of its own for every row: the renaming row changes the settings.
        openWindow(&kModel0, "ampersand " + name, seeds);
        RETURN_IF_FAILED();
        m_window->setTabWidgetIndex(Stereo);
        radio("radioButton_Stereo_Customize")->click();
        // Renames through the window's own name field and save button. The stored list then holds
        // "R&B Mix@4" as the only entry containing the name.
        if (madeInTheWindow) {
            m_window->getCustomizeButton(Stereo, position)->click();
            m_window->ui.lineEdit_CustomName->setText(name);
            m_window->ui.pushButton_CustomSave->click();
            QCOMPARE(storedCustomModes(kModel0, Stereo).filter(name),
                     QStringList{QString("%1@%2").arg(name).arg(position)});
        }
        // Chill applied: the first custom mode of the type, where a lookup that misses ends.
        m_window->getCustomizeButton(Stereo, 0)->click();
        // Marks the wire after Chill's upload, so the halves read later come from the command
        // alone.
        settle();
        // Chill is confirmed as the remembered mode. A command that found the first custom mode
        // instead of the named one would leave this uuid, and the later check would catch it.
        QCOMPARE(rememberedUuid(kModel0), QString("{Scustom0}"));
        shutRateLimiter();

        const Run run = runCommand({"--mode", name});
        QVERIFY(run.finished);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, QString("mode: %1 (stereo custom)\n").arg(name));
        QCOMPARE(run.exitCode, 0);

        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        const std::vector<int> expected = padded(customBands(Stereo, position));
        const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
        QVERIFY(peq.size() >= 2);
        // Stereo custom mode numbers are 6 + position; "Drums&Bass" at position 3 gives 9.
        QCOMPARE(peq.last().mode, 6 + position);
        // Only the last half is checked, because the upper half follows the lower and carries
        // bands 5 to 9.
        QCOMPARE(peq.last().gains, std::vector<int>(expected.begin() + 5, expected.end()));
        QCOMPARE(rememberedUuid(kModel0), QString("{Scustom%1}").arg(position));
        QVERIFY(m_window->getCustomizeButton(Stereo, position)->isChecked());
        QCOMPARE(m_window->getSliderValue(Stereo), expected);
        const Run status = runCommand({"--status"});
        // The leading and trailing newlines make this match a whole line of the status output, not
        // a longer name that merely contains the expected one.
        QVERIFY2(status.out.contains(QString("\nmode: %1 (stereo custom)\n").arg(name)),
                 qPrintable(status.out));
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // ------------------------------------------------------------------------------------
    // Each command with a headset and without, with this window running and with no
    // program running at all (the command then starts one, hidden).
    void commands_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("headset");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // its first line
        QTest::addColumn<QString>("err");
        // The error text for exit code 3, shared by every row without a headset.
        const QString noHeadset = "ToneTuningTool: no headset connected\n";
        // Every row is added twice, its name prefixed "running, " or "started, ", giving for
        // example "started, mic, no headset".
        for (const bool running : {true, false}) {
            const char *who = running ? "running" : "started";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString("%1, %2").arg(who, name))); };
            row("status, headset") << running << true << QStringList{"--status"} << 0 << "headset: connected" << "";
            row("status, no headset") << running << false << QStringList{"--status"} << 0 << "headset: none" << "";
            row("status as JSON, headset") << running << true << QStringList{"--status", "--json"} << 0 << "{" << "";
            row("list-modes, headset") << running << true << QStringList{"--list-modes"} << 0 << "stereo:" << "";
            row("list-modes, no headset") << running << false << QStringList{"--list-modes"} << 3 << ""
                                          << noHeadset;
            row("mode, headset") << running << true << QStringList{"--mode", "FPS"} << 0
                                 << "mode: FPS (surround preset)" << "";
            row("mode, no headset") << running << false << QStringList{"--mode", "FPS"} << 3 << "" << noHeadset;
            row("mic, headset") << running << true << QStringList{"--mic", "off"} << 0 << "mic: off" << "";
            row("mic, no headset") << running << false << QStringList{"--mic", "off"} << 3 << "" << noHeadset;
            // A re-apply names the mode that was remembered; here that is the stereo preset a
            // freshly opened window applies to the headset.
            row("reapply, headset") << running << true << QStringList{"--reapply"} << 0
                                    << "reapplied: Solvane Optimised (stereo preset), mic on"
                                    << "";
            row("reapply, no headset")
                << running << false << QStringList{"--reapply"} << 3 << "" << noHeadset;
        }
    }

    // Runs one command either against the window here or, with running false, with no program at
    // all. In the second case the command starts a hidden program that finds its own emulator
    // through the environment. The test checks the first line of the answer and what reached the
    // headset.
    void commands()
    {
        QFETCH(bool, running);
        QFETCH(bool, headset);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QByteArray settingsBefore;
        if (running) {
            // A reused window skips the stop inside openWindow, so a program left by an earlier
            // "started" row is killed here. Otherwise it would answer in place of the window.
            stopStartedPrograms();
            openWindow(headset ? &kModel0 : nullptr, "commands");
            RETURN_IF_FAILED();
            shutRateLimiter();
            m_emulator->markWire();
            // The file is compared only when running; the started rows leave settingsBefore empty.
            settingsBefore = readFile(settingsFilePath());
        } else {
            // With no window here and no program, the command has to start one.
            closeWindow();
            stopStartedPrograms();
            RETURN_IF_FAILED();
            // There is no window to write the settings file, so it is set up directly, with the
            // full set of custom modes the list-modes rows expect.
            writeSettingsFile({{&kModel0, fullCustomSeeds(), {}}});
            // The started program finds its emulator through these variables, with the headset
            // plugged in or not as the row says.
            env = startedEnvironment(headset);
        }

        const Run run = runCommand(arguments, env);
        QVERIFY(run.finished);
        QCOMPARE(run.err, err);
        // section('\n', 0, 0) takes the first line. An empty output gives an empty string, which
        // matches the rows whose out is "".
        QCOMPARE(run.out.section('\n', 0, 0), out);
        QCOMPARE(run.exitCode, exitCode);

        const QString command = arguments.first();
        if (command == "--status" && run.exitCode == 0) {
            if (arguments.contains("--json")) {
                const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
                QCOMPARE(status.value("connected").toBool(), true);
                QCOMPARE(status.value("identity").toString(), QString(kModel0.identity));
                QCOMPARE(status.value("productId").toString(), QString("4151"));
                QCOMPARE(status.value("bands").toArray().size(), 10);
            } else if (headset) {
                QVERIFY2(run.out.contains(QString("identity: %1\n").arg(kModel0.identity)), qPrintable(run.out));
                QVERIFY2(run.out.contains("usb id: 3508:4151\n"), qPrintable(run.out));
            }
        }
        if (command == "--list-modes" && run.exitCode == 0) {
            // Names are padded to a fixed column before "preset" or "custom", so the spacing is
            // part of the expected line.
            QVERIFY2(run.out.contains("  Rock & Roll          preset\n"), qPrintable(run.out));
            QVERIFY2(run.out.contains("  Scustom4             custom\n"), qPrintable(run.out));
            QVERIFY2(run.out.contains("  Rcustom0             custom\n"), qPrintable(run.out));
            // Exactly one line starts with "* ", the applied mode's. The output's first line,
            // "stereo:", has no newline before it and is never counted.
            QCOMPARE(run.out.count("\n* "), 1); // the applied mode, and only it
        }

        // What reached the headset.
        if (command == "--mode" && run.exitCode == 0) {
            // A started program writes its traffic to the wire log, which is read anew on each
            // try. The window's emulator gives its traffic through wireSince.
            QTRY_VERIFY_WITH_TIMEOUT(
                uploadsComplete(running ? m_emulator->wireSince() : HeadsetEmulator::readWire(startedWireLog()),
                                true, true),
                10000);
            const QVector<PeqHalf> peq =
                peqRequests(running ? m_emulator->wireSince() : HeadsetEmulator::readWire(startedWireLog()));
            QVERIFY(peq.size() >= 2);
            const std::vector<int> fps = padded(presetBands(kModel0, Surround, 1));
            // FPS is surround position 1 with mode number 17, and the last half is its upper half.
            QCOMPARE(peq.last().mode, 17);
            QCOMPARE(peq.last().gains, std::vector<int>(fps.begin() + 5, fps.end()));
            QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, Surround, 1));
            // Only the window in this process can be inspected.
            if (running)
                QVERIFY(radio("radioButton_Surround_FPS")->isChecked());
        }
        if (command == "--mic" && run.exitCode == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(
                switchRequests(running ? m_emulator->wireSince() : HeadsetEmulator::readWire(startedWireLog()))
                    .contains(kEncOff),
                10000);
            if (running) {
                // With the window here, exactly one switch request went out, and it is kEncOff.
                QCOMPARE(switchRequests(m_emulator->wireSince()), QStringList{kEncOff});
                QCOMPARE(m_window->ui.checkBox_MicENC->isChecked(), false);
            }
        }
        if (command == "--reapply" && run.exitCode == 0) {
            // A lambda, so each poll re-reads the wire, which a started program may still be
            // writing.
            const auto wire = [&] {
                return running ? m_emulator->wireSince() : HeadsetEmulator::readWire(startedWireLog());
            };
            QTRY_VERIFY_WITH_TIMEOUT(uploadsComplete(wire(), true, true), 10000);
            if (running) {
                // The applied mode once more (the new headset's stereo preset), the
                // microphone switch, the spectrum stream of the stereo tab, the algorithm
                // switch; nothing else, and nothing remembered anew.
                const QVector<PeqHalf> peq = peqRequests(wire());
                QCOMPARE(peq.size(), 2);
                const std::vector<int> bands = padded(presetBands(kModel0, Stereo, 5));
                QCOMPARE(peq[0].mode, 5);
                QCOMPARE(peq[0].gains, std::vector<int>(bands.begin(), bands.begin() + 5));
                QCOMPARE(peq[1].mode, 5);
                QCOMPARE(peq[1].gains, std::vector<int>(bands.begin() + 5, bands.end()));
                // The two switch requests in their order: the microphone one first, then the
                // other.
                QCOMPARE(switchRequests(wire()), (QStringList{kEncOn, "01 00 00 00 00 01"}));
                QCOMPARE(m_emulator->sentSince(0x99).size(), 1);
                // Five requests in all: the two halves, the two switch requests, and the one
                // request sentSince(0x99) counts.
                QCOMPARE(m_emulator->sentSince().size(), 5);
                // A re-apply stores nothing, so the file is byte for byte as before.
                QCOMPARE(readFile(settingsFilePath()), settingsBefore);
                QVERIFY(radio("radioButton_Stereo_TavoStandard")->isChecked());
            }
        }
        // The failing rows here are those without a headset; with the window, they must leave
        // nothing sent and nothing stored.
        if (running && run.exitCode != 0) {
            QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
            QCOMPARE(readFile(settingsFilePath()), settingsBefore);
        }
        if (running) {
            QCOMPARE(m_boxes->seen, QStringList());
            QVERIFY(processesOf(m_program).isEmpty()); // the window here answered; nothing was started
        } else {
            // The command left one program running, which answers the next command itself.
            QCOMPARE(processesOf(m_program).size(), 1);
            // Runs with the same environment, so this command finds the program the first one
            // started instead of starting a second.
            const Run again = runCommand({"--status"}, env);
            QCOMPARE(again.exitCode, 0);
            QCOMPARE(again.out.section('\n', 0, 0), QString(headset ? "headset: connected" : "headset: none"));
            QCOMPARE(processesOf(m_program).size(), 1);
        }
    }

    // ------------------------------------------------------------------------------------
    // The rules of the modes that follow programs, managed through the running window: what
    // each command answers, and the rules the settings file holds afterwards. A refused
    // command stores nothing.
    void appModeCommands_data()
    {
        QTest::addColumn<QString>("headset"); // an emulated headset's id; empty: none
        // Each "ARGUMENTS => EXIT FIRST LINE OF ITS OUTPUT OR ERROR", arguments split at '|'.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("rules"); // the "appModes" of the settings file; empty: no key
        // Rules store the mode's name as the answer gives it, with type 0 for surround and 1 for
        // stereo, like the tab indices.
        QTest::newRow("a preset by its name")
            << "m0"
            << QStringList{"--app-mode|add|hl2_linux|FPS => 0 app mode: FPS while hl2_linux plays (surround "
                           "preset)"}
            << QByteArray(R"([{"program": "hl2_linux", "name": "FPS", "type": 0}])");
        // Splitting at '|' keeps a program name that contains a space as one argument. "scustom2"
        // in small letters is answered and stored as "Scustom2".
        QTest::newRow("a custom mode with --type, a program with a space")
            << "m0"
            << QStringList{"--app-mode|add|Google Chrome|scustom2|--type|stereo => 0 app mode: Scustom2 "
                           "while Google "
                           "Chrome plays (stereo custom)"}
            << QByteArray(R"([{"program": "Google Chrome", "name": "Scustom2", "type": 1}])");
        // The second add, for "MPV", replaces the rule made for "mpv", so program names match
        // regardless of case. The rule keeps the later spelling and the preset's shown name.
        QTest::newRow("a preset by the name in its file, the rule of a program replaced")
            << "m0"
            << QStringList{"--app-mode|add|mpv|Pop => 0 app mode: Pop while mpv plays (stereo preset)",
                           "--app-mode|add|MPV|Tavo Standard|--type|stereo => 0 app mode: Solvane Optimised "
                           "while MPV "
                           "plays (stereo preset)"}
            << QByteArray(R"([{"program": "MPV", "name": "Solvane Optimised", "type": 1}])");
        // A refused add leaves no "appModes" key in the file at all.
        QTest::newRow("an unknown mode stores nothing")
            << "m0"
            << QStringList{"--app-mode|add|mpv|Nonesuch => 1 ToneTuningTool: no mode \"Nonesuch\" on this "
                           "headset"}
            << QByteArray();
        QTest::newRow("a name of two modes stores nothing")
            << "m0"
            << QStringList{"--app-mode|add|mpv|Deep Bass => 1 ToneTuningTool: \"Deep Bass\" is a stereo "
                           "preset and a "
                           "surround preset: add --type stereo or --type surround"}
            << QByteArray();
        QTest::newRow("surround on a headset without it stores nothing")
            << "m0-nosurround"
            << QStringList{"--app-mode|add|hl2_linux|FPS => 1 ToneTuningTool: this headset does not support "
                           "7.1 "
                           "surround (\"FPS\" is a surround mode)"}
            << QByteArray();
        // Only the first line of each answer is compared. After two adds, the listing starts with
        // hl2_linux; after "remove HL2_LINUX", it starts with mpv.
        QTest::newRow("add, list, remove, list")
            << "m0"
            << QStringList{"--app-mode|add|hl2_linux|FPS => 0 app mode: FPS while hl2_linux plays (surround "
                           "preset)",
                           "--app-mode|add|mpv|Jazz => 0 app mode: Jazz while mpv plays (stereo preset)",
                           "--app-mode|list => 0   hl2_linux: FPS (surround)",
                           "--app-mode|remove|HL2_LINUX => 0 app mode removed: HL2_LINUX",
                           "--app-mode|list => 0   mpv: Jazz (stereo)",
                           "--app-mode|list|--json => 0 {"}
            << QByteArray(R"([{"program": "mpv", "name": "Jazz", "type": 1}])");
        QTest::newRow("removing a program without a rule")
            << "m0" << QStringList{"--app-mode|remove|vlc => 1 ToneTuningTool: no app mode for \"vlc\""}
            << QByteArray();
        // Without a headset only adding needs one, and it exits with 3. Listing answers "no app
        // modes", and removing reports the missing rule with exit 1.
        QTest::newRow("without a headset: adding refused, listing and removing work")
            << ""
            << QStringList{"--app-mode|add|mpv|Pop => 3 ToneTuningTool: no headset connected",
                           "--app-mode|list => 0 no app modes",
                           "--app-mode|remove|mpv => 1 ToneTuningTool: no app mode for \"mpv\""}
            << QByteArray();
    }

    void appModeCommands()
    {
        QFETCH(QString, headset);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, rules);
        stopStartedPrograms();
        // The data tag as the key gives every row its own fresh window and settings file, so the
        // rules of one row never reach the next.
        openWindow(headset.isEmpty() ? nullptr : &headsetById(headset), QTest::currentDataTag());
        RETURN_IF_FAILED();
        shutRateLimiter();
        m_emulator->markWire();

        for (const QString &step : steps) {
            // Each step is split at " => ". "--app-mode|list => 0   mpv: Jazz (stereo)" runs two
            // arguments and expects exit 0 with that first line.
            const QString arguments = step.section(" => ", 0, 0);
            const QString expected = step.section(" => ", 1);
            const Run run = runCommand(arguments.split('|'));
            QVERIFY(run.finished);
            // On exit 0 the first line of standard output is compared, otherwise that of standard
            // error, with the exit code in front.
            const QString answer = run.exitCode == 0 ? run.out : run.err;
            QCOMPARE(QString("%1 %2").arg(run.exitCode).arg(answer.section('\n', 0, 0)), expected);
        }
        const QJsonObject settings = readSettingsFile();
        // An empty rules column means the key must be absent, not an empty array.
        if (rules.isEmpty())
            QVERIFY(!settings.contains("appModes"));
        else
            QCOMPARE(settings.value("appModes").toArray(), QJsonDocument::fromJson(rules).array());
        // Managing rules sends nothing to the headset and leaves the user's mode as it was.
        QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        // Every answer came from the window here; no program was started.
        QVERIFY(processesOf(m_program).isEmpty());
    }

    // From a shell with no graphical session (over ssh, say) and no program running, a
    // command cannot start one: it says why, instead of blaming another copy.
    void commandWithoutADisplay()
    {
        // With no window and no program, the command would have to start one.
        closeWindow();
        stopStartedPrograms();
        RETURN_IF_FAILED();
        QProcessEnvironment env = startedEnvironment(true);
        // Removing these four variables leaves the child no graphical session to reach, whatever
        // the machine running the test has.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            env.remove(name);
        const Run run = runCommand({"--status"}, env);
        QVERIFY(run.finished);
        QCOMPARE(run.err, QString("ToneTuningTool: cannot start the program: neither DISPLAY nor WAYLAND_DISPLAY "
                                  "is set, so there is no graphical session for its window\n"));
        QCOMPARE(run.out, QString());
        // kUnreachable is the exit code for a program that cannot be reached, and nothing was left
        // running.
        QCOMPARE(run.exitCode, int(scriptexit::kUnreachable));
        QVERIFY(processesOf(m_program).isEmpty());
    }

    // ------------------------------------------------------------------------------------
    // The bash completion the package installs: options, their values, and the mode names
    // of the running program.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // after the program; the last is being completed
        // Each reply ends in '|'. A lone "|" is an empty reply list, since bash's printf with no
        // arguments still prints its format once with an empty %s.
        QTest::addColumn<QString>("replies");
        QTest::addColumn<bool>("elsewhere"); // the program runs in another session only
        QTest::newRow("options") << QStringList{"--m"} << "--mode|--mic|" << false;
        QTest::newRow("sound types") << QStringList{"--mode", "Pop", "--type", ""} << "stereo|surround|"
                                     << false;
        QTest::newRow("microphone states") << QStringList{"--mic", "o"} << "on|off|" << false;
        QTest::newRow("the re-apply") << QStringList{"--re"} << "--reapply|" << false;
        // Only modes starting with "S" are offered, with the space in "Solvane Optimised" escaped
        // for the shell.
        QTest::newRow("mode names of the running program")
            << QStringList{"--mode", "S"}
            << "Scustom0|Scustom1|Scustom2|Scustom3|Scustom4|Solvane\\ Optimised|" << false;
        // "Rock & Roll" comes back with its spaces and its ampersand escaped.
        QTest::newRow("a name with a space and an ampersand")
            << QStringList{"--mode", "Ro"} << "Rock\\ \\&\\ Roll|" << false;
        QTest::newRow("the file options") << QStringList{"--im"} << "--import|" << false;
        QTest::newRow("mode names to export") << QStringList{"--export", "Sc"}
                                              << "Scustom0|Scustom1|Scustom2|Scustom3|Scustom4|" << false;
        // %D: a folder of the test holding curve.txt and curves/.
        QTest::newRow("files to import") << QStringList{"--import", "%D/cu"} << "%D/curves|%D/curve.txt|" << false;
        QTest::newRow("files after the mode to export") << QStringList{"--export", "Pop", "%D/curve"}
                                                        << "%D/curves|%D/curve.txt|" << false;
        // No candidates are offered for a new mode's name after --name.
        QTest::newRow("no completion of a new mode's name")
            << QStringList{"--import", "x.txt", "--name", "S"} << "|" << false;
        // With the only program in another session, completion offers nothing and starts no
        // program here.
        QTest::newRow("a program in another session made completing start one")
            << QStringList{"--mode", "S"} << "|" << true;
        QTest::newRow("the app-mode option") << QStringList{"--ap"} << "--app-mode|" << false;
        QTest::newRow("app-mode actions") << QStringList{"--app-mode", ""} << "add|remove|list|" << false;
        QTest::newRow("no names offered for a program to add")
            << QStringList{"--app-mode", "add", "h"} << "|" << false;
        QTest::newRow("mode names after the program to add")
            << QStringList{"--app-mode", "add", "hl2_linux", "Ro"} << "Rock\\ \\&\\ Roll|" << false;
        // Only programs that have a rule are offered; the test adds rules for two programs before
        // completing.
        QTest::newRow("programs with a rule to remove")
            << QStringList{"--app-mode", "remove", "G"} << "Google\\ Chrome|" << false;
    }

    void bashCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, replies);
        // Rewritten for every row: the file and the folder that the file rows complete against.
        QVERIFY(!writeEqFile("curve.txt", "GraphicEQ: 100 0\n").isEmpty());
        QVERIFY(QDir().mkpath(m_eqFiles.filePath("curves")));
        // %D becomes the folder's path in both the words and the expected replies.
        words.replaceInStrings("%D", m_eqFiles.path());
        replies.replace("%D", m_eqFiles.path());
        QFETCH(bool, elsewhere);
        const QString library = "/usr/share/bash-completion/bash_completion";
        // The completion file uses the bash-completion library, so the test cannot run without it.
        QVERIFY2(QFile::exists(library), "bash-completion is missing (scripts/deps)");
        // There is no window here, so mode names must come from a program that a command starts.
        closeWindow();
        QProcessEnvironment env = startedEnvironment(true);
        // A separate runtime folder that stands for the same user's other session.
        QTemporaryDir otherSession;
        // Mode names come from a program with the headset and its custom modes, started by
        // a command.
        const bool modeNames = (words.size() == 2 && (words.first() == "--mode" || words.first() == "--export")) ||
                               (words.size() == 4 && words.first() == "--app-mode");
        // Program names to remove come from the rules stored by the running program.
        const bool programNames = words.value(1) == "remove";
        if (elsewhere) {
            // The same user's program on another display: it has a scope of its own.
            stopStartedPrograms();
            // Started with its own XDG_RUNTIME_DIR, the program is reachable from that session
            // only; exactly one runs afterwards.
            QProcessEnvironment other = env;
            other.insert("XDG_RUNTIME_DIR", otherSession.path());
            QCOMPARE(runCommand({"--status"}, other).exitCode, 0);
            QCOMPARE(processesOf(m_program).size(), 1);
        } else if (modeNames || programNames) {
            stopStartedPrograms();
            // Writes the settings before a --status command starts the program, so its mode names
            // include the five custom modes of each type.
            writeSettingsFile({{&kModel0, fullCustomSeeds(), {}}});
            QCOMPARE(runCommand({"--status"}, env).out.section('\n', 0, 0), QString("headset: connected"));
        }
        if (programNames) {
            for (const char *program : {"hl2_linux", "Google Chrome"})
                QCOMPARE(runCommand({"--app-mode", "add", program, "Pop"}, env).exitCode, 0);
        }
        // The C locale keeps bash's sorting and messages independent of the language settings of
        // the machine running the test.
        env.insert("LC_ALL", "C");
        // Sources the library, then the completion file from TTT_SOURCE_DIR/packaging. The
        // positional arguments become COMP_WORDS, and the completion function is called with the
        // command, the current word and the previous one. For the words {"--mic", "o"} that gives
        // COMP_WORDS=(program --mic o), COMP_CWORD 2, current word "o" and previous word "--mic".
        const QString script = QString("source %1\n"
                                       "source %2/packaging/ToneTuningTool.bash-completion\n"
                                       "COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); COMP_LINE=\"$*\";"
                                       " COMP_POINT=${#COMP_LINE}\n"
                                       "_ToneTuningTool \"$1\" \"${COMP_WORDS[-1]}\" \"${COMP_WORDS[-2]}\"\n"
                                       "printf '%s|' \"${COMPREPLY[@]}\"\n")
                                   .arg(library, qEnvironmentVariable("TTT_SOURCE_DIR"));
        QProcess bash;
        bash.setProcessEnvironment(env);
        // "bash" fills $0, so the program's path is $1 and the words follow it.
        bash.start("bash", QStringList{"-c", script, "bash", m_program} + words);
        QVERIFY(bash.waitForFinished(60000));
        // Any output on standard error from bash or the completion fails the row.
        QCOMPARE(QString::fromUtf8(bash.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), replies);
        if (elsewhere) {
            // None was started in this session.
            QCOMPARE(processesOf(m_program).size(), 1);
            // Killed, so the next row starts with no program running.
            stopStartedPrograms();
        }
    }

    // ------------------------------------------------------------------------------------
    // Refusals: a reason on standard error, an exit code, and nothing changed.
    void refusals_data()
    {
        QTest::addColumn<QString>("headset"); // empty: none plugged in
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        // Exit 1 marks a refusal by the program, 3 no headset, and 2 arguments refused by the
        // command itself together with the usage hint.
        QTest::newRow("unknown mode") << "m0" << QStringList{"--mode", "Funk"} << 1
                                      << "ToneTuningTool: no mode \"Funk\" on this headset\n";
        // FPS exists only as a surround preset, so asking for it as stereo is refused.
        QTest::newRow("a mode of the other type only") << "m0" << QStringList{"--mode", "FPS", "--type", "stereo"} << 1
                                                       << "ToneTuningTool: no stereo mode \"FPS\" on this headset\n";
        QTest::newRow("a name of both types")
            << "m0" << QStringList{"--mode", "Deep Bass"} << 1
            << "ToneTuningTool: \"Deep Bass\" is a stereo preset and a surround preset: add --type stereo or "
               "--type surround\n";
        // The "m0-nosurround" headset lacks 7.1 surround, so every surround mode is refused on it.
        QTest::newRow("surround on a headset without 7.1")
            << "m0-nosurround" << QStringList{"--mode", "FPS"} << 1
            << "ToneTuningTool: this headset does not support 7.1 surround (\"FPS\" is a surround mode)\n";
        QTest::newRow("no headset, mode") << "" << QStringList{"--mode", "Pop"} << 3
                                          << "ToneTuningTool: no headset connected\n";
        QTest::newRow("no headset, mic") << "" << QStringList{"--mic", "on"} << 3
                                         << "ToneTuningTool: no headset connected\n";
        // Exports into a folder that does not exist: the last row is the write's own failure,
        // after the instance answered.
        const QString nowhere = "/nonexistent-tonetuningtool-folder/x.txt";
        // The mode's name is checked before the file is written, so the missing folder is not what
        // gets reported.
        QTest::newRow("export of an unknown mode") << "m0" << QStringList{"--export", "Funk", nowhere} << 1
                                                   << "ToneTuningTool: no mode \"Funk\" on this headset\n";
        QTest::newRow("export of a name of both types")
            << "m0" << QStringList{"--export", "Deep Bass", nowhere} << 1
            << "ToneTuningTool: \"Deep Bass\" is a stereo preset and a surround preset: add --type stereo or "
               "--type surround\n";
        QTest::newRow("export without a headset") << "" << QStringList{"--export", "Pop", nowhere} << 3
                                                  << "ToneTuningTool: no headset connected\n";
        // With a known mode the instance answers, and only then does the write into the missing
        // folder fail with the system's message.
        QTest::newRow("export into a folder that does not exist")
            << "m0" << QStringList{"--export", "Pop", nowhere} << 1
            << "ToneTuningTool: " + nowhere + ": cannot write it: No such file or directory\n";
        // A 3000-character name is refused by the command itself, with exit 2 and the usage hint.
        QTest::newRow("a name of 3000 characters could not reach the program")
            << "m0" << QStringList{"--mode", QString(3000, 'x')} << 2
            << "ToneTuningTool: --mode: a name of 3000 characters is no mode's name\n"
               "Try 'ToneTuningTool --help'.\n";
        QTest::newRow("a type that does not exist") << "m0" << QStringList{"--mode", "Pop", "--type", "mono"} << 2
                                                    << "ToneTuningTool: --type takes stereo or surround\n"
                                                       "Try 'ToneTuningTool --help'.\n";
    }

    void refusals()
    {
        QFETCH(QString, headset);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        // Rows with the same headset reuse the window under the key "refusals"; a row with another
        // headset builds a new one.
        openWindow(headset.isEmpty() ? nullptr : &headsetById(headset), "refusals");
        RETURN_IF_FAILED();
        shutRateLimiter();
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());
        // Both snapshots are taken after settle and the mark, so any difference afterwards can
        // only come from the command.
        const QString screenBefore = screenState(*m_window);

        const Run run = runCommand(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.exitCode, exitCode);

        verifyNothingChanged(settingsBefore, screenBefore);
    }

    // ------------------------------------------------------------------------------------
    // The program cannot take the command now: the exit code and the one line on standard
    // error say so as the README's table does, and a command that reported a failure
    // leaves no trace, not even later.
    void cannotTakeTheCommand_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        // Eight idle connections make the instance answer every command, including --status, with
        // exit 1 and the busy text.
        QTest::newRow("eight idle clients and a command gave the older-version text")
            << "idle clients" << QStringList{"--status"} << 1 << "ToneTuningTool: too many clients at once\n";
        QTest::newRow("eight idle clients and a mode gave the older-version text")
            << "idle clients" << QStringList{"--mode", "Pop", "--type", "stereo"} << 1
            << "ToneTuningTool: too many clients at once\n";
        // SIGSTOP freezes the started program. The command gives up after 15 s with exit 4 and
        // says it was not carried out.
        QTest::newRow("a stopped program took a mode it reported as failed")
            << "stopped" << QStringList{"--mode", "Pop", "--type", "stereo"} << 4
            << "ToneTuningTool: the running program did not answer within 15 s (is it stopped?); the command "
               "was not carried out\n";
    }

    void cannotTakeTheCommand()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The idle sockets stay connected until cleared, keeping their sessions open.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        qint64 stopped = 0;
        // If a check returns early while the program is stopped, the guard sends SIGCONT so later
        // tests do not meet a frozen program. After the test resumes it by hand, stopped is reset
        // to 0 and the guard does nothing.
        const auto resume = qScopeGuard([&stopped] {
            if (stopped)
                ::kill(pid_t(stopped), SIGCONT);
        });
        QByteArray settingsBefore;
        int wireBefore = 0;
        if (situation == "idle clients") {
            openWindow(&kModel0, "busy");
            RETURN_IF_FAILED();
            shutRateLimiter();
            m_emulator->markWire();
            // Eight clients connect and say nothing; the probe below waits until the window has
            // taken all of them.
            for (int i = 0; i < 8; ++i) {
                idle.push_back(std::make_unique<QLocalSocket>());
                idle.back()->connectToServer(LocalSocketActivation::defaultServerName());
                QVERIFY(idle.back()->waitForConnected(5000));
            }
            // Each has its session once the window has taken the connection.
            QTRY_COMPARE_WITH_TIMEOUT(rawExchange(""), QByteArray("error busy too many clients at once\n"),
                                      10000);
        } else {
            closeWindow();
            stopStartedPrograms();
            RETURN_IF_FAILED();
            writeSettingsFile({{&kModel0, fullCustomSeeds(), {}}});
            env = startedEnvironment(true);
            // A first command starts the program with FPS applied, which gives a known state to
            // compare against afterwards.
            QCOMPARE(runCommand({"--mode", "FPS"}, env).exitCode, 0);
            QCOMPARE(processesOf(m_program).size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(uploadsComplete(HeadsetEmulator::readWire(startedWireLog()), true, true),
                                     10000);
            // Counts the wire entries so far; later checks look only at what follows them.
            wireBefore = HeadsetEmulator::readWire(startedWireLog()).size();
            stopped = processesOf(m_program).first();
            // The frozen program still holds its socket, so the command can connect but never gets
            // an answer.
            QCOMPARE(::kill(pid_t(stopped), SIGSTOP), 0);
        }
        // Read after either setup, so both situations compare against the file as it stood just
        // before the command.
        settingsBefore = readFile(settingsFilePath());

        const Run run = runCommand(arguments, env);
        QVERIFY(run.finished);
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.exitCode, exitCode);

        if (situation == "idle clients") {
            // Destroying the idle sockets disconnects them and frees the instance for the next
            // command.
            idle.clear();
            QCOMPARE(runCommand({"--status"}).exitCode, 0); // served again once they have gone
            QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        } else {
            ::kill(pid_t(stopped), SIGCONT);
            // Cleared so the guard does not resume the program a second time.
            stopped = 0;
            // The stopped program now reads the request of the command that gave up; the
            // next command's answer comes after it.
            const Run status = runCommand({"--status"}, env);
            QCOMPARE(status.exitCode, 0);
            QVERIFY2(status.out.contains("\nmode: FPS (surround preset)\n"), qPrintable(status.out));
            // No new uploads after the resume, so the request the program read late was not
            // carried out.
            QCOMPARE(peqRequests(HeadsetEmulator::readWire(startedWireLog()).mid(wireBefore)).size(), 0);
            QCOMPARE(processesOf(m_program).size(), 1);
        }
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
    }

    // ------------------------------------------------------------------------------------
    // A documents folder the program may not use ("No Execution Permission!" stays open
    // until someone answers it): commands that need no file are carried out meanwhile, and
    // answering the box later undoes none of it.
    void whileTheNoPermissionBoxIsOpen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        QTest::newRow("mode refused until the box was answered")
            << QStringList{"--mode", "Pop", "--type", "stereo"} << "mode: Pop (stereo preset)\n";
        QTest::newRow("mic refused until the box was answered")
            << QStringList{"--mic", "off"} << "mic: off\n";
    }

    void whileTheNoPermissionBoxIsOpen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        openWindow(&kModel0, "no permission");
        RETURN_IF_FAILED();
        // Puts the window on MOBA with the microphone on, so that either command has something to
        // change.
        m_window->setTabWidgetIndex(Surround);
        radio("radioButton_Surround_Moba")->click();
        m_window->ui.checkBox_MicENC->setChecked(true);
        // Calls the handler after setting the box, the same steps a click would take.
        m_window->on_CheckBox_MicENC_Clicked();
        settle();
        shutRateLimiter();
        // The program's folder in the documents folder cannot be had (a link to nowhere
        // keeps even root out), and the headset comes back as a new one: the box opens.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" +
                               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        // Any existing folder is removed first, since the link must take its place.
        QDir(folder).removeRecursively();
        QVERIFY(QFile::link(folder + "-nowhere", folder));
        // Runs on every exit from the test: it removes the link, drops the box callback and clears
        // the key.
        const auto restore = qScopeGuard([this, folder] {
            QFile::remove(folder);
            m_boxes->onBox = nullptr;
            m_key.clear(); // the window identified the headset twice: a fresh one for the next test
        });
        Run run;
        // The command runs from inside the box callback, while the box is open. run.finished keeps
        // a second box from running it again.
        m_boxes->onBox = [&] {
            if (!run.finished)
                run = runCommand(arguments);
        };
        // A zeroed uuid makes the headset that is plugged back in count as a new one, which leads
        // to the box.
        m_window->m_lastUuid = {0, 0, 0, 0};
        QVERIFY(emulatorCommand("unplug"));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 0, 10000);
        // The wire is marked between the unplug and the plug, so what follows holds the replug and
        // the command.
        m_emulator->markWire();
        QVERIFY(emulatorCommand(QString("plug %1").arg(kModel0.id)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_boxes->seen.isEmpty(), 20000);
        // Exactly one box, the warning: the command caused no other box.
        QCOMPARE(m_boxes->seen, QStringList{"warning|No Execution Permission!"});
        // The callback ran the command to its end, while the box was still open.
        QVERIFY(run.finished);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, 0);

        // After the answer: what the command did stands.
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        if (arguments.first() == "--mode") {
            // Pop is stereo position 0, with mode number 0.
            QCOMPARE(peqRequests(m_emulator->wireSince()).last().mode, 0);
            QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, Stereo, 0));
            QCOMPARE(m_window->getSliderValue(Stereo), padded(presetBands(kModel0, Stereo, 0)));
        } else {
            QCOMPARE(switchRequests(m_emulator->wireSince()).last(), kEncOff);
            QCOMPARE(m_window->ui.checkBox_MicENC->isChecked(), false);
        }
    }

    // ------------------------------------------------------------------------------------
    // A settings file that cannot be saved (full disk, read-only folder): the headset
    // switches and the command says so, but also, on standard error, that the choice will
    // not be remembered; --status says it as long as it holds.
    void settingsNotSaved()
    {
        openWindow(&kModel0, "not saved");
        RETURN_IF_FAILED();
        m_window->setTabWidgetIndex(Surround);
        radio("radioButton_Surround_Moba")->click();
        settle();
        shutRateLimiter();
        const QString path = settingsFilePath();
        // A folder where the file goes: no save can replace it, root's neither.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        // Removes the folder even when a check fails, and clears the key so the next test builds a
        // window with a fresh settings file.
        const auto restore = qScopeGuard([this, path] {
            QDir(path).removeRecursively();
            m_key.clear();
        });

        const Run run = runCommand({"--mode", "Pop", "--type", "stereo"});
        QVERIFY(run.finished);
        QCOMPARE(run.out, QString("mode: Pop (stereo preset)\n"));
        QCOMPARE(run.err,
                 QString("ToneTuningTool: the headset switched, but the choice could not be remembered: "
                         "saving %1 failed\n")
                     .arg(path));
        // Exit 0: the headset switched, and the failed save is only a warning on standard error.
        QCOMPARE(run.exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        QCOMPARE(peqRequests(m_emulator->wireSince()).last().mode, 0);
        // Still a folder, so no save replaced it.
        QVERIFY(QFileInfo(path).isDir());

        const QString unsaved =
            QString("ToneTuningTool: the applied mode is not remembered: saving %1 failed\n").arg(path);
        // Both the plain and the JSON status repeat the warning on standard error for as long as
        // the save keeps failing.
        for (const QStringList &arguments : {QStringList{"--status"}, QStringList{"--status", "--json"}}) {
            const Run status = runCommand(arguments);
            QCOMPARE(status.exitCode, 0);
            QCOMPARE(status.err, unsaved);
        }
        // Once a save succeeds again, the warning goes.
        QVERIFY(QDir(path).removeRecursively());
        // With the folder gone the next save succeeds, and the warning goes with it.
        QCOMPARE(runCommand({"--mode", "Jazz"}).err, QString());
        QCOMPARE(runCommand({"--status"}).err, QString());
        // Jazz is stereo position 3, and it is now the remembered mode.
        QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, Stereo, 3));
    }

    // ------------------------------------------------------------------------------------
    // Clients that are not this program: whatever they send, the instance answers with an
    // error or lets them go, and goes on answering the next command.
    void hostileClients_data()
    {
        using namespace scriptprotocol;
        // The hello line that this program's commands send first.
        const QByteArray hello = helloLine();
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        // A text that is not the hello gets bad-request, with the expected hello quoted.
        QTest::newRow("garbage instead of a hello") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                                                    << QByteArray("error bad-request expected the hello \"ToneTuningTool 1\"\n");
        // The length is given explicitly because the bytes start with a zero byte, which would end
        // a C string at once.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\x13\x1b[2J\n", 8)
                                        << QByteArray("error bad-request expected the hello \"ToneTuningTool 1\"\n");
        // 5000 bytes with no line end are refused as a line longer than 1023 bytes.
        QTest::newRow("an over-long line without an end") << QByteArray(5000, 'a')
                                                          << QByteArray("error too-long line longer than 1023 bytes\n");
        // After a valid hello the instance answers with its own hello first, so these answers
        // start with hello.
        QTest::newRow("an over-long request after the hello")
            << hello + "mode stereo " + QByteArray(2000, 'x') + "\n"
            << hello + "error too-long line longer than 1023 bytes\n";
        QTest::newRow("an unknown request") << hello + "reboot\n"
                                            << hello + "error unknown-command unknown request \"reboot\"\n";
        QTest::newRow("a request that lacks its argument") << hello + "mic\n"
                                                           << hello + "error bad-request mic takes \"on\" or \"off\"\n";
        // A hello with another version is answered with this program's hello and then bad-version.
        QTest::newRow("a later protocol version") << QByteArray("ToneTuningTool 2\nstatus\n")
                                                  << hello + "error bad-version this program speaks protocol version 1\n";
        // A client that sends nothing gets the timeout after 5000 ms, well inside rawExchange's 20
        // s.
        QTest::newRow("a client that connects and sends nothing")
            << QByteArray() << QByteArray("error timeout no request within 5000 ms\n");
        QTest::newRow("a hello, then silence") << hello << hello + "error timeout no request within 5000 ms\n";
        QTest::newRow("half a request, then silence") << hello + "stat"
                                                      << hello + "error timeout no request within 5000 ms\n";
        // "raise" is answered "ok", with or without a hello before it.
        QTest::newRow("the second start's raise request") << QByteArray("raise\n") << QByteArray("ok\n");
        QTest::newRow("raise after a hello") << hello + "raise\n" << hello + "ok\n";
    }

    void hostileClients()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        // The rows share one window under the key "hostile".
        openWindow(&kModel0, "hostile");
        RETURN_IF_FAILED();
        shutRateLimiter();
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());

        // A silent client must not hold up anyone else: a command goes through meanwhile.
        QLocalSocket silent;
        silent.connectToServer(LocalSocketActivation::defaultServerName());
        QVERIFY(silent.waitForConnected(5000));
        // Answered while the silent client is still connected, which the next check confirms.
        const Run meanwhile = runCommand({"--status"});
        QCOMPARE(meanwhile.exitCode, 0);
        QCOMPARE(silent.state(), QLocalSocket::ConnectedState);

        // The raw client's whole exchange, up to the instance hanging up.
        QCOMPARE(rawExchange(bytes), answer);

        // The instance still serves commands afterwards, and the row's bytes changed nothing.
        const Run after = runCommand({"--status"});
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(after.out.section('\n', 0, 0), QString("headset: connected"));
        QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // ------------------------------------------------------------------------------------
    // A command in the middle of what the user is doing leaves the program consistent: the
    // applied mode, its button, the sliders and the last upload agree.
    void duringSpeakerTest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("tabAfter");
        // Whether the speaker test still plays after the command.
        QTest::addColumn<bool>("testGoesOn");
        // The stereo tab ends a test, as turning to it by hand does.
        QTest::newRow("a stereo mode ends the test") << QStringList{"--mode", "Pop", "--type", "stereo"} << 1 << false;
        // The surround tab, index 0, stays current and the test goes on.
        QTest::newRow("a surround mode lets it run") << QStringList{"--mode", "FPS"} << 0 << true;
        QTest::newRow("the microphone switch lets it run") << QStringList{"--mic", "off"} << 0 << true;
    }

    void duringSpeakerTest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, tabAfter);
        QFETCH(bool, testGoesOn);
        openWindow(&kModel0, "speakertest");
        RETURN_IF_FAILED();
        // MOBA on the surround tab with the microphone on; the surround speaker test starts
        // afterwards.
        m_window->setTabWidgetIndex(Surround);
        radio("radioButton_Surround_Moba")->click();
        m_window->ui.checkBox_MicENC->setChecked(true);
        settle();
        shutRateLimiter();
        m_window->ui.pushButton_SurroundTest->click();
        // The test must be playing before the command, or the row would prove nothing.
        QVERIFY(m_window->m_testPlaying);

        const Run run = runCommand(arguments);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);

        // A stereo mode turns to the stereo tab, which ends the test; the other rows keep the
        // surround tab.
        QCOMPARE(m_window->ui.tabWidget->currentIndex(), tabAfter);
        QCOMPARE(m_window->m_testPlaying, testGoesOn);
        // The player exists exactly while the test plays.
        QCOMPARE(m_window->m_player != nullptr, testGoesOn);
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        if (arguments.first() == "--mode") {
            const bool stereo = tabAfter == Stereo;
            const ModeType type = stereo ? Stereo : Surround;
            // Pop is stereo position 0 with mode 0, and FPS is surround position 1 with mode 17.
            const int position = stereo ? 0 : 1;
            QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, type, position));
            QCOMPARE(m_window->getSliderValue(type), padded(presetBands(kModel0, type, position)));
            QCOMPARE(peqRequests(m_emulator->wireSince()).last().mode, stereo ? 0 : 17);
        } else {
            // The microphone command leaves the mode as it was: MOBA at surround position 2.
            QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, Surround, 2));
            QCOMPARE(switchRequests(m_emulator->wireSince()).last(), kEncOff);
        }
        QCOMPARE(m_boxes->seen, QStringList());
        // Ends a test that is still playing, so the next row, which reuses the window, starts
        // without one.
        if (m_window->m_testPlaying)
            m_window->abandonSpeakerTest();
    }

    void whileASliderIsDragged_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<std::vector<int>>("bands");
        QTest::addColumn<int>("modeNumber");
        // Scustom3 is stereo custom position 3, so its mode number is 6 + 3 = 9. Its bands are
        // compared as customBands gives them, without padded.
        QTest::newRow("another custom mode of the dragged type")
            << QStringList{"--mode", "Scustom3"} << 1 << "{Scustom3}" << customBands(Stereo, 3) << 9;
        // Classic is stereo preset position 4, with mode number 4.
        QTest::newRow("a preset of the dragged type") << QStringList{"--mode", "Classic"} << 1
                                                      << presetUuid(kModel0, Stereo, 4)
                                                      << padded(presetBands(kModel0, Stereo, 4)) << 4;
        QTest::newRow("a mode of the other type") << QStringList{"--mode", "FPS"} << 0 << presetUuid(kModel0, Surround, 1)
                                                  << padded(presetBands(kModel0, Surround, 1)) << 17;
    }

    void whileASliderIsDragged()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, type);
        QFETCH(QString, uuid);
        QFETCH(std::vector<int>, bands);
        QFETCH(int, modeNumber);
        openWindow(&kModel0, "drag");
        RETURN_IF_FAILED();
        // Stereo tab, then Customize, then the second custom button, which is position 1 with the
        // uuid "{Scustom1}".
        m_window->setTabWidgetIndex(Stereo);
        radio("radioButton_Stereo_Customize")->click();
        radio("radioButton_Stereo_Custom2")->click();
        settle();
        QCOMPARE(rememberedUuid(kModel0), QString("{Scustom1}"));
        shutRateLimiter();

        // The user holds the 1 kHz slider of the custom mode and moves it.
        QSlider *slider = m_window->getBandSlider(Stereo, 5);
        // The option copies the slider's own state, so subControlRect places the handle where the
        // slider draws it.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.upsideDown = !slider->invertedAppearance(); // as a vertical QSlider paints itself
        const QPoint handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
        // Sends mouse events straight to the slider, so the drag does not depend on the real
        // pointer.
        auto mouse = [slider](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, slider->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(slider, &event);
        };
        // Presses on the handle's centre; the slider must then report that it is held.
        mouse(QEvent::MouseButtonPress, handle, Qt::LeftButton);
        QVERIFY(slider->isSliderDown());
        // Moving 15 pixels up must change the value away from the stored gain of band 5, or the
        // drag would show nothing.
        mouse(QEvent::MouseMove, handle - QPoint(0, 15), Qt::LeftButton);
        const int dragged = slider->value();
        QVERIFY(dragged != customBands(Stereo, 1)[5]);

        const Run run = runCommand(arguments);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        // The command has ended the drag: the slider is no longer held.
        QVERIFY(!slider->isSliderDown());

        // The rest of the drag and the release no longer move anything.
        mouse(QEvent::MouseMove, handle - QPoint(0, 40), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, handle - QPoint(0, 40), Qt::NoButton);
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);

        const ModeType modeType = ModeType(type);
        QCOMPARE(m_window->ui.tabWidget->currentIndex(), type);
        QCOMPARE(rememberedUuid(kModel0), uuid);
        // The sliders show the command's mode, not the dragged value.
        QCOMPARE(m_window->getSliderValue(modeType), bands);
        const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
        QVERIFY(peq.size() >= 2);
        QCOMPARE(peq.last().mode, modeNumber);
        QCOMPARE(peq.last().gains, std::vector<int>(bands.begin() + 5, bands.end()));
        // The dragged custom mode was never saved.
        QCOMPARE(storedCustomBands(kModel0, "Scustom1"), customBands(Stereo, 1));
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // ------------------------------------------------------------------------------------
    // Equaliser files. The command reads the file where it runs (the program runs in its
    // own folder), and the mode is stored and applied as the add button and a click on the
    // new mode's button would.
    void importFile_data()
    {
        QTest::addColumn<QString>("fileName"); // below the command's working folder
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("tab"); // current before the command
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::vector<int>>("bands");
        // In the first row below, the gains 4.0, -3.4 and 2.6 dB at 120, 2000 and 8000 Hz land on
        // band indices 2, 6 and 8 as 4, -3 and 3. The band centres are 30, 60, 120, 250, 500,
        // 1000, 2000, 4000, 8000 and 16000 Hz.
        QTest::addColumn<QString>("notes"); // the lines after "imported" and "bands"
        // Peaks of Q 20 on three centres: each band gets its own peak's gain and next to
        // nothing of the others (less than 0.05 dB an octave away).
        QTest::newRow("AutoEq ParametricEQ onto the stereo tab, named after the file")
            << "HD 600 ParametricEQ.txt"
            << QByteArray("Preamp: -4.1 dB\nFilter 1: ON PK Fc 120 Hz Gain 4.0 dB Q 20\n"
                          "Filter 2: ON PK Fc 2,000 Hz Gain -3.4 dB Q 20\nFilter 3: ON PK Fc 8000 Hz Gain 2.6 dB Q 20\n")
            << QStringList{} << 1 << 1 << "HD 600 ParametricEQ" << std::vector<int>{0, 0, 4, 0, 0, 0, -3, 0, 3, 0}
            << "read as: parametric EQ of 3 filters, their response at the band centres\n"
               "preamp -4.1 dB not applied: the headset has no preamp\n";
        // Each filter's gain rounds to whole decibels, halves away from zero (2.5 to 3, -2.5 to
        // -3, 5.5 to 6), and is then clamped to -12..+12. So 14.0 becomes 12 and -13.2 becomes
        // -12. The filters at 31 and 62 Hz fall on the 30 and 60 Hz bands.
        QTest::newRow("AutoEq FixedBandEQ as a named surround mode from the stereo tab")
            << "eq/FixedBandEQ.txt"
            << QByteArray("Preamp: -14.0 dB\n"
                          "Filter 1: ON PK Fc 31 Hz Gain 14.0 dB Q 1.41\nFilter 2: ON PK Fc 62 Hz Gain 2.5 dB Q 1.41\n"
                          "Filter 3: ON PK Fc 125 Hz Gain -2.5 dB Q 1.41\nFilter 4: ON PK Fc 250 Hz Gain 0.4 dB Q 1.41\n"
                          "Filter 5: ON PK Fc 500 Hz Gain -1.6 dB Q 1.41\nFilter 6: ON PK Fc 1000 Hz Gain 0.0 dB Q 1.41\n"
                          "Filter 7: ON PK Fc 2000 Hz Gain 3.0 dB Q 1.41\nFilter 8: ON PK Fc 4000 Hz Gain 5.5 dB Q 1.41\n"
                          "Filter 9: ON PK Fc 8000 Hz Gain -6.0 dB Q 1.41\nFilter 10: ON PK Fc 16000 Hz Gain -13.2 dB Q 1.41\n")
            << QStringList{"--type", "surround", "--name", "R&B boost"} << 1 << 0 << "R&B boost"
            << std::vector<int>{12, 3, -3, 0, -2, 0, 3, 6, -6, -12}
            << "read as: fixed-band EQ, each filter's gain on its band\n"
               "preamp -14.0 dB not applied: the headset has no preamp\n"
               "clamped to -12..+12 dB: 30 Hz (14.0 dB), 16 kHz (-13.2 dB)\n";
        // Points on the centres; the loudest, 3 dB at 120 Hz, becomes 0.
        QTest::newRow("GraphicEQ onto the surround tab")
            << "graphic.txt"
            << QByteArray("GraphicEQ: 30 1; 60 2; 120 3; 250 2; 500 1; 1000 0; 2000 -1; 4000 -2; 8000 -3; 16000 -4\n")
            << QStringList{} << 0 << 0 << "graphic" << std::vector<int>{-2, -1, 0, -1, -2, -3, -4, -5, -6, -7}
            << "read as: GraphicEQ curve of 10 points at the band centres, the loudest band at 0 dB\n";
    }

    void importFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, options);
        QFETCH(int, tab);
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(std::vector<int>, bands);
        QFETCH(QString, notes);
        // Each row gets its own window keyed by its tag, seeded with twoCustomSeeds.
        openWindow(&kModel0, QString("import ") + QTest::currentDataTag(), twoCustomSeeds());
        RETURN_IF_FAILED();
        m_window->setTabWidgetIndex(tab);
        settle();
        shutRateLimiter();
        // The other type's custom modes, kept to show that the import touched only its own type.
        const QStringList otherTypeBefore = storedCustomModes(kModel0, type == Stereo ? Surround : Stereo);
        QVERIFY(!writeEqFile(fileName, bytes).isEmpty());

        // A relative file name, run from m_eqFiles, shows that the command reads the file from its
        // own working folder.
        const Run run = runCommand(QStringList{"--import", fileName} + options,
                                   QProcessEnvironment::systemEnvironment(), m_eqFiles.path());
        QVERIFY(run.finished);
        QCOMPARE(run.err, QString());
        // The answer's first line gives the name and type, its second the bands, and the row's
        // notes follow.
        QCOMPARE(run.out, QString("imported: %1 (%2 custom)\nbands: %3\n")
                              .arg(name, type == Stereo ? "stereo" : "surround", bandsText(bands)) +
                              notes);
        QCOMPARE(run.exitCode, 0);

        // Checks the window, the emulator and the stored mode against the type, the name and the
        // bands, waiting on uploads through uploadsDone.
        verifyImportedMode(*m_window, *m_emulator, [this] { return uploadsDone(); }, ModeType(type), name, 2, bands);
        RETURN_IF_FAILED();
        QCOMPARE(storedCustomModes(kModel0, type == Stereo ? Surround : Stereo), otherTypeBefore);
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // Whatever stops an import, nothing is stored or sent and the window stays as it was.
    void importRefusals_data()
    {
        QTest::addColumn<QString>("headset"); // empty: none plugged in
        QTest::addColumn<bool>("full");      // five custom modes of each type already
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("bytes"); // "<none>": no such file
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err"); // %1: the file's path
        // A valid one-filter file, so the refusal in each row comes from what that row changes.
        const QByteArray good = "Filter 1: ON PK Fc 1000 Hz Gain 3.0 dB Q 1.0\n";
        QTest::newRow("a file of another kind") << "m0" << false << 1 << QByteArray("{\"currentMode\": []}\n")
                                                << QStringList{} << 1
                                                << "ToneTuningTool: %1: no Filter or GraphicEQ line: not an Equalizer APO "
                                                   "or AutoEq file\n";
        QTest::newRow("a malformed filter on line 3")
            << "m0" << false << 1 << QByteArray("Preamp: -1 dB\n# cut\nFilter 2: ON PK Fc 100 Hz Gain 1,5 dB Q 1\n")
            << QStringList{} << 1 << "ToneTuningTool: %1: line 3: Gain needs a number with a decimal point, not \"1,5\"\n";
        QTest::newRow("not UTF-8") << "m0" << false << 1 << QByteArray("# \xff\xfe\n") + good << QStringList{} << 1
                                   << "ToneTuningTool: %1: line 1: not UTF-8 text\n";
        // Larger than 1 MiB: a valid line plus exactly 1 << 20 hash signs.
        QTest::newRow("larger than 1 MiB") << "m0" << false << 1 << good + QByteArray(1 << 20, '#') << QStringList{} << 1
                                           << "ToneTuningTool: %1: larger than 1 MiB: not an equaliser file\n";
        QTest::newRow("no such file") << "m0" << false << 1 << QByteArray("<none>") << QStringList{} << 1
                                      << "ToneTuningTool: %1: cannot read it: No such file or directory\n";
        // full seeds five custom modes of each type, as many as the headset keeps.
        QTest::newRow("a sixth stereo custom mode")
            << "m0" << true << 1 << good << QStringList{} << 1
            << "ToneTuningTool: there are 5 stereo custom modes already, as many as the headset keeps; delete one first\n";
        QTest::newRow("a sixth surround custom mode by --type")
            << "m0" << true << 1 << good << QStringList{"--type", "surround"} << 1
            << "ToneTuningTool: there are 5 surround custom modes already, as many as the headset keeps; delete one "
               "first\n";
        QTest::newRow("a name in use") << "m0" << false << 1 << good << QStringList{"--name", "Scustom1"} << 1
                                       << "ToneTuningTool: a stereo custom mode \"Scustom1\" exists already; choose "
                                          "another name\n";
        // 21 characters, one over the limit, refused by the command's own argument check with exit
        // 2 and the usage hint.
        QTest::newRow("a name of 21 characters") << "m0" << false << 1 << good
                                                 << QStringList{"--name", "123456789012345678901"} << 2
                                                 << "ToneTuningTool: --name takes at most 20 characters\n"
                                                    "Try 'ToneTuningTool --help'.\n";
        QTest::newRow("surround on a headset without 7.1")
            << "m0-nosurround" << false << 1 << good << QStringList{"--type", "surround"} << 1
            << "ToneTuningTool: this headset does not support 7.1 surround\n";
        // Tab 2 is the microphone tab; without --type there is no sound type to import into.
        QTest::newRow("the microphone tab without --type")
            << "m0" << false << 2 << good << QStringList{} << 2
            << "ToneTuningTool: the microphone tab is shown: name the sound type with --type stereo or --type surround\n";
        QTest::newRow("no headset") << "" << false << 1 << good << QStringList{} << 3
                                    << "ToneTuningTool: no headset connected\n";
    }

    void importRefusals()
    {
        QFETCH(QString, headset);
        QFETCH(bool, full);
        QFETCH(int, tab);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        // Rows with the same headset and the same fullness share a window, keyed by both.
        openWindow(headset.isEmpty() ? nullptr : &headsetById(headset), QString("refused import %1 %2").arg(headset).arg(full),
                   full ? fullCustomSeeds() : twoCustomSeeds());
        RETURN_IF_FAILED();
        m_window->setTabWidgetIndex(tab);
        settle();
        shutRateLimiter();
        m_emulator->markWire();
        const QString path = bytes == "<none>" ? m_eqFiles.filePath("missing.txt") : writeEqFile("refused.txt", bytes);
        const QByteArray settingsBefore = readFile(settingsFilePath());
        const QString screenBefore = screenState(*m_window);

        // The path is absolute, so the command's working folder does not matter here.
        const Run run = runCommand(QStringList{"--import", path} + options);
        QVERIFY(run.finished);
        // Only errors that contain %1 get the path filled in.
        QCOMPARE(run.err, err.contains("%1") ? err.arg(path) : err);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.exitCode, exitCode);

        verifyNothingChanged(settingsBefore, screenBefore);
    }

    // A mode written out and read back in is the same ten gains; the export itself changes
    // nothing.
    void exportThenImport_data()
    {
        QTest::addColumn<QStringList>("exportOptions"); // the mode and its type
        QTest::addColumn<bool>("toStandardOutput");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("type");
        QTest::addColumn<std::vector<int>>("bands");
        QTest::newRow("a stereo preset") << QStringList{"Pop", "--type", "stereo"} << false
                                         << "Pop (stereo preset)" << 1 << padded(presetBands(kModel0, Stereo, 0));
        // Jazz has seven bands; the export still writes ten filters, the last three at 0.
        QTest::newRow("the stereo preset of seven bands, to standard output")
            << QStringList{"Jazz"} << true << "Jazz (stereo preset)" << 1 << padded(presetBands(kModel0, Stereo, 3));
        QTest::newRow("a surround preset by its shown name")
            << QStringList{"Solvane Optimised", "--type", "surround"} << false << "Solvane Optimised (surround preset)"
            << 0 << padded(presetBands(kModel0, Surround, 3));
        QTest::newRow("a stereo custom mode") << QStringList{"Scustom1"} << false << "Scustom1 (stereo custom)" << 1
                                              << customBands(Stereo, 1);
        // "rcustom0" in small letters is found and titled with its stored name, "Rcustom0".
        QTest::newRow("a surround custom mode to standard output") << QStringList{"rcustom0"} << true
                                                                   << "Rcustom0 (surround custom)" << 0
                                                                   << customBands(Surround, 0);
    }

    void exportThenImport()
    {
        QFETCH(QStringList, exportOptions);
        QFETCH(bool, toStandardOutput);
        QFETCH(QString, title);
        QFETCH(int, type);
        QFETCH(std::vector<int>, bands);
        // Each row gets its own window keyed by its tag, seeded with twoCustomSeeds.
        openWindow(&kModel0, QString("export ") + QTest::currentDataTag(), twoCustomSeeds());
        RETURN_IF_FAILED();
        shutRateLimiter();
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());

        QStringList expected{"# ToneTuningTool mode: " + title};
        // The preamp is minus the largest positive gain, or 0 when no gain is above zero. Bands
        // whose largest gain is 6 give "Preamp: -6.0 dB"; bands all at or below 0 give "Preamp:
        // 0.0 dB".
        int loudest = 0;
        for (const int gain : bands)
            loudest = qMax(loudest, gain);
        expected << QString("Preamp: %1.0 dB").arg(loudest ? QString::number(-loudest) : QString("0"));
        const int centres[] = {30, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000};
        // Ten peak filters numbered from 1, each at its band's centre with Q 1.41, the gain
        // written as a whole number followed by ".0".
        for (int band = 0; band < 10; ++band)
            expected << QString("Filter %1: ON PK Fc %2 Hz Gain %3.0 dB Q 1.41")
                            .arg(band + 1)
                            .arg(centres[band])
                            .arg(bands[std::size_t(band)]);
        const QString text = expected.join('\n') + '\n';

        const QString path = m_eqFiles.filePath("exported.txt");
        // Removed first, so the file's absence after an export to standard output shows that "-"
        // wrote nothing there.
        QFile::remove(path);
        // The mode's name goes first, then the target ("-" for standard output), then the
        // remaining options such as --type.
        const Run exported = runCommand(QStringList{"--export", exportOptions.first(), toStandardOutput ? "-" : path} +
                                        exportOptions.mid(1));
        QCOMPARE(exported.err, QString());
        QCOMPARE(exported.exitCode, 0);
        if (toStandardOutput) {
            QCOMPARE(exported.out, text);
            QVERIFY(!QFile::exists(path));
            // The text from standard output is written to the same path, so the import below reads
            // it either way.
            QVERIFY(!writeEqFile("exported.txt", exported.out.toUtf8()).isEmpty());
        } else {
            QCOMPARE(exported.out, QString("exported: %1 to %2\n").arg(title, path));
            QCOMPARE(QString::fromUtf8(readFile(path)), text);
        }
        // A round trip first, so anything the export set off would be on the wire before the
        // checks.
        QCOMPARE(runCommand({"--status"}).exitCode, 0);
        QCOMPARE(m_emulator->sentSince(), QList<QByteArray>());
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);

        const Run imported = runCommand({"--import", path, "--name", "Back", "--type", type == Stereo ? "stereo" : "surround"});
        QCOMPARE(imported.err, QString());
        QCOMPARE(imported.exitCode, 0);
        // The answer's second line gives the bands read back, which must equal the exported ones.
        QCOMPARE(imported.out.section('\n', 1, 1), "bands: " + bandsText(bands));
        verifyImportedMode(*m_window, *m_emulator, [this] { return uploadsDone(); }, ModeType(type), "Back", 2, bands);
    }
};

TTT_TEST_MAIN(ScriptingTest)
#include "test_scripting.moc"
