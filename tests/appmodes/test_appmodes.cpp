// The modes that follow programs, end to end: a real PulseAudio server started by the test,
// real players (paplay under a program's name, a pausable player copied to a program's
// name), the window with its headset control as the program runs them, and the emulated
// headset. Each row asserts the uploads on the wire, one after the other, and the mode the
// settings file remembers for the headset (the user's own, whatever a program put on).
#include "bandsintests.h"
#include "common/boxcatcher.h"
#include "common/headsetemulator.h"
#include "common/testmain.h"
#include "common/tracecapture.h"
#include "soundserver.h"
#include "tuningfixture.h"

#include "app/headsetcontrol.h"
#include "app/scriptanswers.h"
#include "device/UsbHidOperation.h"
#include "window/ToneTuningTool.h"
#include "window/modenumbers.h"
#include "window/scripting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRadioButton>

#include <cstdio>

using namespace tuning;

namespace
{

struct ModeRef {
    ModeType type;
    int position; // preset position
};

// The user's own mode in every row, and the rules' modes.
const ModeRef kPop{Stereo, 0};
const ModeRef kJazz{Stereo, 3};
const ModeRef kFps{Surround, 1};
const ModeRef kClassic{Stereo, 4};

ModeRef modeNamed(const QString &name)
{
    if (name == "Pop")
        return kPop;
    if (name == "Jazz")
        return kJazz;
    if (name == "Classic")
        return kClassic;
    return kFps;
}

std::vector<int> padded(std::vector<int> bands)
{
    bands.resize(kBandCount, 0);
    return bands;
}

} // namespace

class AppModesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HeadsetEmulator> m_emulator;
    std::unique_ptr<BoxCatcher> m_boxes;
    std::unique_ptr<SoundServer> m_server;
    std::unique_ptr<ToneTuningTool> m_window;
    std::unique_ptr<HeadsetControl> m_control;
    const Headset *m_headset = nullptr;

    bool uploadsDone() const
    {
        return uploadsComplete(m_emulator->wireSince(), true, m_window->m_soundMode != 3,
                               [] { return peqAckFirstBand != 5; });
    }

    // Whether the last upload since the mark is `mode`'s, whole.
    bool lastUploadIs(const ModeRef &mode) const
    {
        if (!uploadsDone())
            return false;
        const QVector<PeqHalf> peq = peqRequests(m_emulator->wireSince());
        if (peq.size() < 2)
            return false;
        const std::vector<int> bands = padded(presetBands(*m_headset, mode.type, mode.position));
        const int number = presetModeNumber(mode.type, mode.position, 0);
        PeqHalf lower, upper;
        for (const PeqHalf &half : peq)
            (half.first == 0 ? lower : upper) = half;
        return lower.mode == number && upper.mode == number &&
               lower.gains == std::vector<int>(bands.begin(), bands.begin() + 5) &&
               upper.gains == std::vector<int>(bands.begin() + 5, bands.end());
    }

    void openWindow(const Headset &headset, const QStringList &rules)
    {
        writeSettingsFile({{&headset, fullCustomSeeds(), presetUuid(headset, kPop.type, kPop.position)}});
        QJsonObject settings = readSettingsFile();
        QJsonArray appModes;
        for (const QString &rule : rules) {
            const QStringList words = rule.split(' ');
            const ModeRef mode = modeNamed(words[1]);
            appModes.append(QJsonObject{{"program", words[0]}, {"name", words[1]}, {"type", int(mode.type)}});
        }
        if (!rules.isEmpty())
            settings.insert("appModes", appModes);
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();

        QCOMPARE(m_emulator->command("unplug"), QString("ok"));
        QCOMPARE(m_emulator->command(QString("plug %1").arg(headset.id)), QString("ok"));
        m_headset = &headset;
        m_window = std::make_unique<ToneTuningTool>();
        m_window->show();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
        m_emulator->markWire();
        m_control = createHeadsetControl(*m_window);
    }

    void closeWindow()
    {
        if (m_server)
            m_server->endAll();
        m_control.reset();
        if (!m_window)
            return;
        m_emulator->command("unplug");
        QTRY_COMPARE_WITH_TIMEOUT(m_window->m_deviceView, 0, 10000);
        m_window.reset();
    }

    void userChooses(const QString &name)
    {
        const ModeRef mode = modeNamed(name);
        const ModeLookup lookup = lookUpMode(
            m_control->modes(), name, mode.type == Stereo ? scriptnames::kStereo : scriptnames::kSurround);
        QVERIFY(lookup.found);
        m_control->applyMode(lookup.mode);
    }

  private slots:
    void initTestCase()
    {
        writePresetFiles(QCoreApplication::applicationDirPath());
        m_emulator = std::make_unique<HeadsetEmulator>(emulatorConfig());
        QCOMPARE(m_emulator->command("spectrum rate 1"), QString("ok"));
        m_boxes = std::make_unique<BoxCatcher>();
        m_server = std::make_unique<SoundServer>();
    }

    void cleanupTestCase()
    {
        closeWindow();
        m_server.reset();
        m_emulator.reset();
    }

    void cleanup() { closeWindow(); }

    // Without rules the program keeps its footprint: the sound server module is mapped
    // with the first rule, not before. Runs first, before any row has loaded it.
    void moduleLoadedWithTheFirstRule()
    {
        const auto mapped = [] {
            QFile maps("/proc/self/maps");
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("ToneTuningTool-pulse.so");
        };
        QVERIFY(m_server->start());
        openWindow(kModel0, {});
        RETURN_IF_FAILED();
        QVERIFY(!readSettingsFile().value("appModes").toArray().size());
        QVERIFY(!mapped());
        m_control->setAppModeRule(AppModeRule{"hl2_linux", "FPS", Surround, {}});
        QVERIFY(mapped());
        m_server->play(1, "hl2_linux");
        QTRY_VERIFY2_WITH_TIMEOUT(lastUploadIs(kFps), "the rule's mode", 20000);
        m_emulator->markWire();
        // The last rule removed: the connection ends and the user's mode comes back.
        QVERIFY(m_control->removeAppModeRule("hl2_linux"));
        QTRY_VERIFY2_WITH_TIMEOUT(lastUploadIs(kPop), "the user's mode", 20000);
        QVERIFY(!readSettingsFile().contains("appModes"));
        QCOMPARE(rememberedUuid(kModel0), presetUuid(kModel0, kPop.type, kPop.position));
    }

    void followsPrograms_data()
    {
        QTest::addColumn<bool>("pipewire");     // PipeWire with pipewire-pulse instead of PulseAudio
        QTest::addColumn<bool>("surround");     // the headset has 7.1
        QTest::addColumn<QStringList>("rules"); // "program mode"
        // play K PROGRAM | pausable K PROGRAM | cork K | uncork K | end K | user MODE |
        // kill-server | start-server | expect MODE (the next upload on the wire) |
        // streams N (the server plays N streams) | remembered MODE (the settings file)
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("trace"); // a trace line the row must leave; empty: none

        const QStringList rules{"hl2_linux FPS", "mpv Jazz"};
        QTest::newRow("a rule's program plays and ends")
            << false << true << rules
            << QStringList{"play 1 hl2_linux", "expect FPS",    "remembered Pop", "end 1",
                           "expect Pop",       "remembered Pop"}
            << "";
        QTest::newRow("another program plays")
            << false << true << rules
            << QStringList{"play 1 firefox", "streams 1",  "play 2 hl2_linux", "expect FPS",
                           "end 2",          "expect Pop", "streams 1",        "remembered Pop"}
            << "";
        QTest::newRow("two rule programs overlap")
            << false << true << rules
            << QStringList{"play 1 hl2_linux", "expect FPS", "play 2 mpv", "expect Jazz",   "end 2",
                           "expect FPS",       "end 1",      "expect Pop", "remembered Pop"}
            << "";
        QTest::newRow("the user clicks during an automatic mode")
            << false << true << rules << QStringList{"play 1 hl2_linux", "expect FPS",         "user Classic",
                                                     "expect Classic",   "remembered Classic", "end 1",
                                                     "play 2 mpv",       "expect Jazz",        "end 2",
                                                     "expect Classic",   "remembered Classic"}
            << "App modes: the user chose a mode";
        QTest::newRow("a paused stream")
            << false << true << rules
            << QStringList{"pausable 1 hl2_linux", "expect FPS", "cork 1",     "expect Pop",    "uncork 1",
                           "expect FPS",           "end 1",      "expect Pop", "remembered Pop"}
            << "";
        QTest::newRow("the server killed and restarted mid-play")
            << false << true << rules
            << QStringList{"play 1 hl2_linux", "expect FPS", "kill-server", "expect Pop", "start-server",
                           "play 2 hl2_linux", "expect FPS", "end 2",       "expect Pop", "remembered Pop"}
            << "Sound server: back";
        QTest::newRow("a surround rule on a headset without surround")
            << false << false << QStringList{"hl2_linux FPS", "mpv Jazz"}
            << QStringList{"play 1 hl2_linux", "play 2 mpv", "expect Jazz",   "end 2",
                           "expect Pop",       "end 1",      "remembered Pop"}
            << "App modes: rule of hl2_linux skipped";
        QTest::newRow("PipeWire: a rule's program plays and ends, another pauses")
            << true << true << rules
            << QStringList{"play 1 hl2_linux", "expect FPS", "pausable 2 mpv", "expect Jazz",   "cork 2",
                           "expect FPS",       "end 1",      "expect Pop",     "remembered Pop"}
            << "";
    }

    void followsPrograms()
    {
        QFETCH(bool, pipewire);
        QFETCH(bool, surround);
        QFETCH(QStringList, rules);
        QFETCH(QStringList, steps);
        QFETCH(QString, trace);
        const SoundServer::Kind kind = pipewire ? SoundServer::PipeWire : SoundServer::PulseAudio;
        if (!m_server->running() || m_server->kind() != kind) {
            m_server->stop();
            QVERIFY2(m_server->start(kind), pipewire ? "PipeWire did not start" : "pulseaudio did not start");
        }
        TraceCapture traces;
        // What the program traced tells a failed row's story (the sound server's doing).
        struct DumpOnFailure {
            const TraceCapture &traces;
            ~DumpOnFailure()
            {
                if (!QTest::currentTestFailed())
                    return;
                for (const QString &line : traces.lines())
                    if (line.startsWith("App modes") || line.startsWith("Sound server"))
                        std::fprintf(stderr, "trace: %s\n", qPrintable(line));
            }
        } dump{traces};
        openWindow(surround ? kModel0 : kModel0NoSurround, rules);
        RETURN_IF_FAILED();

        for (const QString &step : steps) {
            const QStringList words = step.split(' ');
            const QString &verb = words[0];
            if (verb == "play") {
                m_server->play(words[1].toInt(), words[2]);
            } else if (verb == "pausable") {
                QVERIFY2(m_server->playPausable(words[1].toInt(), words[2]), qPrintable(step));
            } else if (verb == "cork" || verb == "uncork") {
                QVERIFY2(m_server->cork(words[1].toInt(), verb == "cork"), qPrintable(step));
            } else if (verb == "end") {
                m_server->end(words[1].toInt());
            } else if (verb == "user") {
                userChooses(words[1]);
            } else if (verb == "kill-server") {
                m_server->kill();
            } else if (verb == "start-server") {
                QVERIFY(m_server->start(m_server->kind()));
            } else if (verb == "streams") {
                QTRY_COMPARE_WITH_TIMEOUT(m_server->streamCount(), words[1].toInt(), 10000);
            } else if (verb == "expect") {
                const ModeRef mode = modeNamed(words[1]);
                // The grace of a paused stream is 10 s.
                QTRY_VERIFY2_WITH_TIMEOUT(lastUploadIs(mode), qPrintable(step), 20000);
                QCOMPARE(m_window->ui.tabWidget->currentIndex(), int(mode.type));
                m_emulator->markWire();
            } else if (verb == "remembered") {
                const ModeRef mode = modeNamed(words[1]);
                QCOMPARE(rememberedUuid(*m_headset), presetUuid(*m_headset, mode.type, mode.position));
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
        // Nothing else went to the headset after the last expected upload.
        QVERIFY(peqRequests(m_emulator->wireSince()).isEmpty());
        // The rules stay in the settings file as they were.
        QCOMPARE(readSettingsFile().value("appModes").toArray().size(), rules.size());
        if (!trace.isEmpty())
            QVERIFY2(traces.contains(trace), qPrintable(traces.lines().join('\n')));
        QCOMPARE(m_boxes->seen, QStringList());
    }
};

TTT_TEST_MAIN(AppModesTest)
#include "test_appmodes.moc"
