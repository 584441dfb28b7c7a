// The system going to sleep and waking up, end to end: logind is played by python3-dbusmock
// on a system bus this test starts (DBUS_SYSTEM_BUS_ADDRESS), the headset by the emulator.
// Asserted: nothing reaches the headset while the system sleeps; after the wake-up exactly
// what a connection restores for the same mode (tests/common/handshake.wire for a new
// headset, the window's own connection restore for the others); the settings file, the
// selection and the microphone check box untouched.
#include "common/boxcatcher.h"
#include "common/checkedbuttons.h"
#include "common/fakesleepwatcher.h"
#include "common/headsetemulator.h"
#include "common/testmain.h"
#include "common/tracecapture.h"
#include "common/wiretable.h"
#include "tuningfixture.h"

#include "device/UsbHidOperation.h"
#include "device/hotplug.h"
#include "window/ToneTuningTool.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>

#include <algorithm>
#include <memory>

using namespace tuning;

namespace
{

const int kCmdSetPeq = 0x21;
const int kCmdSwitch = 0x31;
const int kCmdSpectrum = 0x99;

const char kLogind[] = "org.freedesktop.login1";
const char kNotFollowed[] = "Resume from sleep is not followed:";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A report's command byte and the bytes of its payload, from the whole report.
int command(const QByteArray &report)
{
    return report.size() > 4 ? quint8(report[4]) : -1;
}
int payload(const QByteArray &report, int k)
{
    return report.size() > 6 + k ? quint8(report[6 + k]) : -1;
}
// SetAlgorithmSwitch of the microphone (switch B set) or of the sound processing.
bool isMicSwitch(const QByteArray &report)
{
    return command(report) == kCmdSwitch && payload(report, 4) != 0;
}
bool isSoundSwitch(const QByteArray &report)
{
    return command(report) == kCmdSwitch && payload(report, 4) == 0;
}

// The tab, the checked radio buttons and the microphone check box: what a wake-up must
// leave as it was.
QString screenState(ToneTuningTool &window)
{
    return QString("tab %1, mic %2: %3")
        .arg(window.ui.tabWidget->currentIndex())
        .arg(window.ui.checkBox_MicENC->isChecked())
        .arg(ttt_test::checkedRadioButtons(window));
}

QString hex(const QList<QByteArray> &reports)
{
    QStringList lines;
    for (const QByteArray &report : reports)
        lines << QString(report.left(16).toHex(' '));
    return lines.join('\n');
}

} // namespace

class ResumeTest : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_logind;
    QString m_busAddress;
    std::unique_ptr<QDBusConnection> m_testBus;
    std::unique_ptr<HeadsetEmulator> m_emulator;
    std::unique_ptr<BoxCatcher> m_boxes;
    std::unique_ptr<ToneTuningTool> m_window;
    ttt_test::WireTable m_handshake;

    QString presetFilePath() const
    {
        return QCoreApplication::applicationDirPath() + "/DefaultFile/VID-3508&PID-4151.json";
    }

    bool emulatorCommand(const QString &line)
    {
        const QString answer = m_emulator->command(line);
        if (answer != "ok")
            qWarning("emulator: \"%s\" answered \"%s\"", qPrintable(line), qPrintable(answer));
        return answer == "ok";
    }

    // logind, as dbusmock's template lets a test have it: the Manager's signal.
    bool prepareForSleep(bool start)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogind, "/org/freedesktop/login1",
                                                           "org.freedesktop.DBus.Mock", "EmitSignal");
        call << QString("org.freedesktop.login1.Manager") << QString("PrepareForSleep") << QString("b")
             << QVariant(QVariantList{start});
        const QDBusMessage reply = m_testBus->call(call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning("EmitSignal: %s", qPrintable(reply.errorMessage()));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Every equaliser upload over, acknowledged and followed by its algorithm switch.
    bool uploadsDone() const
    {
        return uploadsComplete(m_emulator->wireSince(), deviceOpen == 1, true,
                               [] { return peqAckFirstBand != 5; });
    }

    // A window connecting the headset with these files; returns the reports of its
    // connection (everything after the open's four requests).
    QList<QByteArray> connectHeadset(const QString &presetFile, const QString &remembered)
    {
        m_window.reset();
        if (!emulatorCommand("unplug"))
            return {};
        QDir().mkpath(QFileInfo(presetFilePath()).path());
        if (presetFile == "shipped")
            writeFile(presetFilePath(), readFile(qEnvironmentVariable("TTT_SOURCE_DIR") +
                                                 "/resources/DefaultFile/VID-3508&PID-4151.json"));
        else
            writePresetFiles(QCoreApplication::applicationDirPath(), presetFile != "fixture, mic off");
        if (presetFile == "shipped")
            removeSettingsFile();
        else
            writeSettingsFile({{&kModel0, fullCustomSeeds(), remembered}});
        if (!emulatorCommand("plug m0"))
            return {};
        m_emulator->markWire();
        m_window = std::make_unique<ToneTuningTool>();
        if (!QTest::qWaitFor([this] { return m_window->m_deviceView == 1 && uploadsDone(); }, 10000))
            return {};
        int openReports = 0;
        for (const auto &group : m_handshake.groups.mid(0, 4))
            openReports += group.size();
        return m_emulator->sentSince().mid(openReports);
    }

    // What a wake-up should send, taken from a connection's reports: the last upload's two
    // halves, the microphone switch and, on the stereo tab, the spectrum stream, then the
    // algorithm switch after the acknowledgement.
    static ttt_test::WireTable restoreOf(const QList<QByteArray> &connection, bool stereoTab)
    {
        QByteArray lower, upper, mic, spectrum, sound;
        for (const QByteArray &report : connection) {
            if (command(report) == kCmdSetPeq)
                (payload(report, 1) == 0 ? lower : upper) = report;
            if (isMicSwitch(report))
                mic = report;
            if (isSoundSwitch(report))
                sound = report;
            if (command(report) == kCmdSpectrum)
                spectrum = report;
        }
        ttt_test::WireTable table;
        table.groups = {{lower, mic}, {upper}, {sound}};
        if (stereoTab)
            table.groups[0].append(spectrum);
        return table;
    }

    static QList<QByteArray> without(const QList<QByteArray> &reports, int cmd)
    {
        QList<QByteArray> rest;
        for (const QByteArray &report : reports)
            if (command(report) != cmd)
                rest << report;
        return rest;
    }

  private slots:
    void initTestCase()
    {
        m_handshake =
            ttt_test::readWireTable(qEnvironmentVariable("TTT_SOURCE_DIR") + "/tests/common/handshake.wire");
        QVERIFY(m_handshake.groups.size() > 4);

        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is missing (scripts/packages.txt)");
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        m_busAddress = QString::fromLatin1(m_bus.readLine().trimmed());
        // Debian's python, which has python3-dbusmock, whatever python3 the PATH finds first.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
        m_logind.setProcessEnvironment(env);
        m_logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_logind.setStandardOutputFile(QProcess::nullDevice());
        m_logind.start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind"});
        QVERIFY2(m_logind.waitForStarted(), "python3-dbusmock is missing (scripts/packages.txt)");
        m_testBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_busAddress, "resume-test"));
        QVERIFY(m_testBus->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(m_testBus->interface()->isServiceRegistered(kLogind).value(), 20000);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toLocal8Bit());

        m_emulator = std::make_unique<HeadsetEmulator>(emulatorConfig());
        // The wire log is read again and again while waiting; a slow stream keeps it short.
        QVERIFY(emulatorCommand("spectrum rate 1"));
        m_boxes = std::make_unique<BoxCatcher>();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_emulator.reset();
        m_testBus.reset();
        QDBusConnection::disconnectFromBus("resume-test");
        m_logind.kill();
        m_logind.waitForFinished();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void cleanup() { m_window.reset(); }

    // ------------------------------------------------------------------------------------
    void wakeUp_data()
    {
        QTest::addColumn<QString>("presetFile"); // "fixture", "fixture, mic off" or "shipped"
        QTest::addColumn<QString>("remembered"); // the uuid of the mode the settings file remembers
        QTest::addColumn<int>("tab");            // turned to before the sleep; -1: as restored
        QTest::addColumn<int>("modeNumber");     // of the restored mode
        QTest::addColumn<QString>("whileAsleep");
        QTest::newRow("new headset: the handshake table's stereo restore") << "shipped"
                                                                           << "" << -1 << 5 << "";
        QTest::newRow("stereo preset, stereo tab")
            << "fixture" << presetUuid(kModel0, Stereo, 0) << -1 << 0 << "";
        QTest::newRow("surround preset, surround tab")
            << "fixture" << presetUuid(kModel0, Surround, 1) << -1 << 17 << "";
        QTest::newRow("stereo custom mode, stereo tab") << "fixture"
                                                        << "{Scustom2}" << -1 << 8 << "";
        QTest::newRow("surround custom mode, surround tab") << "fixture"
                                                            << "{Rcustom0}" << -1 << 22 << "";
        QTest::newRow("stereo preset, microphone tab")
            << "fixture" << presetUuid(kModel0, Stereo, 4) << 2 << 4 << "";
        QTest::newRow("surround custom mode, microphone tab") << "fixture"
                                                              << "{Rcustom3}" << 2 << 25 << "";
        QTest::newRow("microphone off")
            << "fixture, mic off" << presetUuid(kModel0, Stereo, 3) << -1 << 3 << "";
        QTest::newRow("a slider moved while asleep") << "fixture"
                                                     << "{Scustom1}" << -1 << 7 << "slider";
        QTest::newRow("the microphone switched off while asleep")
            << "fixture" << presetUuid(kModel0, Surround, 2) << -1 << 18 << "mic off";
        QTest::newRow("headset unplugged during sleep")
            << "fixture" << presetUuid(kModel0, Stereo, 0) << -1 << 0 << "unplug";
        QTest::newRow("headset gone and back during sleep, unannounced")
            << "fixture" << presetUuid(kModel0, Stereo, 0) << -1 << 0 << "replug unheard";
    }

    void wakeUp()
    {
        QFETCH(QString, presetFile);
        QFETCH(QString, remembered);
        QFETCH(int, tab);
        QFETCH(int, modeNumber);
        QFETCH(QString, whileAsleep);

        const QList<QByteArray> connection = connectHeadset(presetFile, remembered);
        QVERIFY2(!connection.isEmpty(), "the headset was not connected");
        QVERIFY(m_window->m_sleepWatcher);
        if (tab >= 0)
            m_window->setTabWidgetIndex(tab);
        const bool stereoTab = m_window->ui.tabWidget->currentIndex() == Stereo;
        ttt_test::WireTable expected = restoreOf(connection, stereoTab);
        QCOMPARE(payload(expected.groups[0][0], 37), modeNumber);
        if (presetFile == "shipped") {
            // The new headset's restore, as the connection tests hold it: the open's four
            // groups and the surround upload (mode 19) left out.
            ttt_test::WireTable table;
            for (auto group : m_handshake.groups.mid(4)) {
                group.erase(std::remove_if(group.begin(), group.end(),
                                           [](const QByteArray &r) {
                                               return command(r) == kCmdSetPeq && payload(r, 37) != 5;
                                           }),
                            group.end());
                if (!group.isEmpty())
                    table.groups.append(group);
            }
            expected = table;
        }
        if (whileAsleep == "replug unheard")
            m_window->m_hotplug.reset(); // the kernel's removal and arrival go unheard
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());

        QVERIFY(prepareForSleep(true));
        QTRY_VERIFY(m_window->m_sleepHold);
        std::vector<int> sliders = m_window->getSliderValue(Stereo);
        if (whileAsleep == "slider") {
            m_window->m_peqSendAllowed = 1; // the rate limiter would let it go out at once
            m_window->getBandSlider(Stereo, 5)->setValue(sliders[5] + 3);
            sliders[5] += 3;
        } else if (whileAsleep == "unplug") {
            QVERIFY(emulatorCommand("unplug m0"));
            QTRY_COMPARE(m_window->m_deviceView, 0);
        } else if (whileAsleep == "replug unheard") {
            QVERIFY(emulatorCommand("unplug m0"));
            QVERIFY(emulatorCommand("plug m0"));
        } else if (whileAsleep == "mic off") {
            m_window->ui.checkBox_MicENC->click();
            QVERIFY(!m_window->ui.checkBox_MicENC->isChecked());
        }
        QCOMPARE(hex(m_emulator->sentSince()), QString());
        const QString screenBefore = screenState(*m_window);

        QVERIFY(prepareForSleep(false));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->m_sleepHold, 10000);
        if (whileAsleep == "unplug") {
            // Nothing to tell; the next arrival is a connection like any other.
            QCOMPARE(hex(m_emulator->sentSince()), QString());
            QCOMPARE(m_window->m_deviceView, 0);
            QVERIFY(emulatorCommand("plug m0"));
            QTRY_VERIFY_WITH_TIMEOUT(m_window->m_deviceView == 1 && uploadsDone(), 10000);
        } else if (whileAsleep == "replug unheard") {
            // The dead link goes the way of a removal: closed, and the headset opened again,
            // with the open of a connection and its restore.
            QTRY_VERIFY_WITH_TIMEOUT(m_window->m_deviceView == 1 && uploadsDone(), 10000);
            ttt_test::WireTable open;
            open.groups = m_handshake.groups.mid(0, 4);
            const QList<QByteArray> sent = m_emulator->sentSince();
            const QString faults = ttt_test::compareWithTable(open, sent.mid(0, open.size()));
            QVERIFY2(faults.isEmpty(), qPrintable(faults + "\n" + hex(sent)));
            QCOMPARE(payload(without(sent, kCmdSwitch).last(), 37), modeNumber);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(uploadsDone() && m_emulator->sentSince().size() >= expected.size(),
                                     10000);
            QList<QByteArray> sent = m_emulator->sentSince();
            if (whileAsleep == "slider") {
                // The move went out once, in the re-apply, with the custom mode's number.
                const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
                QCOMPARE(peq.size(), 2);
                QCOMPARE(peq[0].mode, modeNumber);
                QCOMPARE(peq[1].mode, modeNumber);
                QCOMPARE(peq[0].gains, std::vector<int>(sliders.begin(), sliders.begin() + 5));
                QCOMPARE(peq[1].gains, std::vector<int>(sliders.begin() + 5, sliders.end()));
                sent = without(sent, kCmdSetPeq);
                for (auto &group : expected.groups)
                    group = without(group, kCmdSetPeq);
                expected.groups.removeAll({});
            } else if (whileAsleep == "mic off") {
                // The click went out once, in the re-apply, in the place of the restored state.
                QCOMPARE(switchRequests(m_emulator->wireSince())
                             .filter(QRegularExpression("^01 00 00 00 0[12] 00$")),
                         QStringList{"01 00 00 00 02 00"});
                sent.erase(std::remove_if(sent.begin(), sent.end(), isMicSwitch), sent.end());
                for (auto &group : expected.groups)
                    group.erase(std::remove_if(group.begin(), group.end(), isMicSwitch), group.end());
            }
            const QString faults = ttt_test::compareWithTable(expected, sent);
            QVERIFY2(faults.isEmpty() && sent.size() == expected.size(),
                     qPrintable(faults + "\n" + hex(sent)));
            QCOMPARE(screenState(*m_window), screenBefore);
        }
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
        QCOMPARE(m_boxes->seen, QStringList());
    }

    // ------------------------------------------------------------------------------------
    // Orders of signals only a fake can make certain, and the re-apply asked for while
    // the system sleeps: one re-apply after the last wake-up, nothing before it.
    void signalOrders_data()
    {
        QTest::addColumn<QString>("sequence"); // s: sleep, w: wake-up, r: re-apply asked for
        QTest::newRow("asleep again within the settle delay") << "swsw";
        QTest::newRow("a wake-up without a sleep before it") << "w";
        QTest::newRow("a re-apply asked for while asleep") << "srw";
    }

    void signalOrders()
    {
        QFETCH(QString, sequence);
        const QList<QByteArray> connection = connectHeadset("fixture", "{Scustom2}");
        QVERIFY(!connection.isEmpty());
        auto fake = std::make_unique<FakeSleepWatcher>();
        FakeSleepWatcher *watcher = fake.get();
        m_window->followSleep(std::move(fake));
        const ttt_test::WireTable expected = restoreOf(connection, true);
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());

        for (const QChar step : sequence) {
            if (step == 's')
                watcher->sleep();
            else if (step == 'w')
                watcher->wake();
            else
                QVERIFY(m_window->reapplyHeadsetState());
            QCOMPARE(hex(m_emulator->sentSince()), QString());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->m_sleepHold && uploadsDone() &&
                                     m_emulator->sentSince().size() >= expected.size(),
                                 10000);
        const QList<QByteArray> sent = m_emulator->sentSince();
        const QString faults = ttt_test::compareWithTable(expected, sent);
        QVERIFY2(faults.isEmpty() && sent.size() == expected.size(), qPrintable(faults + "\n" + hex(sent)));
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
    }

    // ------------------------------------------------------------------------------------
    // Without a system bus, or with one that has no logind: one trace line, and the program
    // as it always was (a slider move goes out at once).
    void withoutLogind_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("trace");
        QTest::newRow("no system bus at all") << "none"
                                              << "Resume from sleep is not followed: no system bus";
        QTest::newRow("a system bus without logind")
            << "empty"
            << "Resume from sleep is not followed: logind is not on the system bus";
    }

    void withoutLogind()
    {
        QFETCH(QString, bus);
        QFETCH(QString, trace);
        QProcess emptyBus;
        QTemporaryDir nowhere;
        QString address = "unix:path=" + nowhere.filePath("no-bus-here");
        if (bus == "empty") {
            emptyBus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
            QVERIFY(emptyBus.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(emptyBus.canReadLine(), 10000);
            address = QString::fromLatin1(emptyBus.readLine().trimmed());
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());
        QList<QByteArray> connection;
        {
            TraceCapture traces;
            connection = connectHeadset("fixture", "{Scustom2}");
            int notFollowed = 0;
            for (const QString &line : traces.lines())
                notFollowed += line.startsWith(kNotFollowed);
            QCOMPARE(notFollowed, 1);
            QCOMPARE(traces.count(trace), 1);
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress.toLocal8Bit());
        emptyBus.kill();
        emptyBus.waitForFinished();
        QVERIFY(!connection.isEmpty());
        QVERIFY(!m_window->m_sleepWatcher);
        m_emulator->markWire();
        const QByteArray settingsBefore = readFile(settingsFilePath());

        // logind's signal on the test's bus reaches no one.
        QVERIFY(prepareForSleep(true));
        m_window->m_peqSendAllowed = 1;
        QSlider *slider = m_window->getBandSlider(Stereo, 5);
        slider->setValue(slider->value() + 2);
        QCOMPARE(peqRequests(m_emulator->wireSince()).size(), 1); // the lower half, at once
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
        QCOMPARE(peq.size(), 2);
        QCOMPARE(peq[1].mode, 8);
        QCOMPARE(peq[1].gains[0], slider->value());
        QVERIFY(prepareForSleep(false));
        QCOMPARE(readFile(settingsFilePath()), settingsBefore);
    }
};

TTT_TEST_MAIN(ResumeTest)
#include "test_resume.moc"
