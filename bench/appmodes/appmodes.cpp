// How fast the modes that follow programs switch, and what they cost while nothing changes.
//
//   build/bench/appmodes/bench-appmodes [rounds, default 10] [idle seconds, default 10]
//
// Runs the real window in this process (offscreen unless DISPLAY is set) with the headset
// emulator as its HID library, in a temporary HOME, against a private PulseAudio server
// with a null sink (tests/appmodes/soundserver.h), one rule: hl2_linux -> FPS, the user's
// own mode Pop. Goals (exit status 1 when missed):
//   - a rule's mode on the wire within 500 ms of its program's start (paplay launched);
//   - the user's mode back within 1 s of the program's end (paplay terminated), and within
//     1 s after the 10 s grace of a paused stream;
//   - no added wake-ups while no stream changes: the voluntary context switches of all
//     threads of this process with a rule and the server connected (no stream, and a
//     stream playing steadily) against no rule at all, headset unplugged.
// The emulator stamps each report on its own clock; a SetVol request sent right before
// each measured moment ties that clock to ours, within half that call (printed too).

#include "bench/common/benchloop.h"
#include "common/headsetemulator.h"
#include "device/UsbHidOperation.h"
#include "soundserver.h"
#include "tuningfixture.h"

#include "app/headsetcontrol.h"
#include "window/ToneTuningTool.h"
#include "window/scripting.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

using namespace tuning;
using namespace bench;

namespace
{

// Where the emulator's clock stands at `moment` of ours, and how sure that is.
struct ClockTie {
    Clock::time_point ours;
    double emulatorMs = -1;
    double uncertaintyMs = 0;
    double at(Clock::time_point moment) const { return emulatorMs + msBetween(ours, moment); }
};

ClockTie tieClocks(HeadsetEmulator &emulator)
{
    emulator.markWire();
    ClockTie tie;
    const Clock::time_point before = Clock::now();
    usbHidSend_SetVol(0, 0, 0, 0, 0);
    const Clock::time_point after = Clock::now();
    tie.uncertaintyMs = msBetween(before, after) / 2;
    tie.ours = before + (after - before) / 2;
    for (const HeadsetEmulator::WireReport &report : emulator.wireSince())
        if (report.out && commandOf(report) == 0x30 && tie.emulatorMs < 0)
            tie.emulatorMs = report.ms;
    return tie;
}

// The emulator's stamp of the first lower half of an upload of mode `number` since the
// mark; -1 while there is none.
double lowerHalfOf(const HeadsetEmulator &emulator, int number)
{
    for (const PeqHalf &half : peqRequests(emulator.wireSince()))
        if (half.first == 0 && half.mode == number)
            return half.ms;
    return -1;
}

bool uploadsDone(const HeadsetEmulator &emulator)
{
    return uploadsComplete(emulator.wireSince(), true, true, [] { return peqAckFirstBand != 5; });
}

// Voluntary context switches of every thread of this process, those that ended included.
long long switches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Switches per second while the event loop runs undisturbed for `seconds`.
double idleRate(int seconds)
{
    runEventLoop(1000); // what the last change set off is over
    const long long before = switches();
    runEventLoop(seconds * 1000);
    return double(switches() - before) / seconds;
}

const int kFps = 17; // surround FPS on model 0
const int kPop = 0;  // stereo Pop

} // namespace

int main(int argc, char *argv[])
{
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    const int idleSeconds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 10;
    QTemporaryDir home;
    prepareWindowEnvironment(home.path(), TTT_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("TONETUNINGTOOL_PULSE_MODULE"))
        qputenv("TONETUNINGTOOL_PULSE_MODULE", TTT_BIN_DIR "/ToneTuningTool-pulse.so");
    qputenv("TTT_TESTS_DIR", TTT_TESTS_DIR);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg || message.startsWith("Sound server") || message.startsWith("App modes"))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    writePresetFiles(QCoreApplication::applicationDirPath());
    writeSettingsFile({{&kModel0, {}, presetUuid(kModel0, Stereo, 0)}});
    SoundServer server;
    if (!server.start()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        return 2;
    }
    HeadsetEmulator emulator(emulatorConfig());
    emulator.command("plug m0");
    ToneTuningTool window;
    window.show();
    if (!waitFor([&] { return window.m_deviceView == 1; }, 10000) ||
        !waitFor([&] { return uploadsDone(emulator); }, 10000)) {
        std::fprintf(stderr, "the headset view did not come\n");
        return 2;
    }
    const std::unique_ptr<HeadsetControl> control = createHeadsetControl(window);
    control->setAppModeRule(AppModeRule{"hl2_linux", "FPS", Surround, {}});
    runEventLoop(500); // connected

    std::vector<double> starts, ends, pauses, ties;
    const auto measure = [&](int number, const std::function<void()> &act, double graceMs,
                             std::vector<double> &into) {
        if (!waitFor([&] { return uploadsDone(emulator); }, 10000))
            return false;
        const ClockTie tie = tieClocks(emulator);
        ties.push_back(tie.uncertaintyMs);
        const Clock::time_point moment = Clock::now();
        act();
        double stamp = -1;
        if (!waitFor([&] { return (stamp = lowerHalfOf(emulator, number)) >= 0; }, int(graceMs) + 10000))
            return false;
        into.push_back(stamp - tie.at(moment) - graceMs);
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        if (!measure(
                kFps, [&] { server.play(1, "hl2_linux"); }, 0, starts) ||
            !measure(
                kPop, [&] { server.end(1); }, 0, ends)) {
            std::fprintf(stderr, "round %d: a mode did not come\n", i);
            return 1;
        }
    }
    const int pauseRounds = std::max(1, rounds / 5);
    for (int i = 0; i < pauseRounds; ++i) {
        bool playing = false;
        if (!measure(
                kFps, [&] { playing = server.playPausable(2, "hl2_linux"); }, 0, starts) ||
            !playing ||
            !measure(
                kPop, [&] { server.cork(2, true); }, 10000, pauses)) {
            std::fprintf(stderr, "pause round %d: a mode did not come\n", i);
            return 1;
        }
        server.end(2);
    }

    // Wake-ups: headset unplugged, so only what the rules add is left besides Qt's own.
    emulator.command("unplug");
    waitFor([&] { return window.m_deviceView == 0; }, 10000);
    control->removeAppModeRule("hl2_linux");
    const double noRule = idleRate(idleSeconds);
    control->setAppModeRule(AppModeRule{"hl2_linux", "FPS", Surround, {}});
    const double ruleNoStream = idleRate(idleSeconds);
    server.play(3, "firefox");
    const double ruleOtherStream = idleRate(idleSeconds);
    server.play(4, "hl2_linux");
    const double ruleItsStream = idleRate(idleSeconds);
    server.endAll();

    std::printf("%d rounds (and %d paused), PulseAudio with a null sink, headset emulator in process\n",
                rounds, pauseRounds);
    printFigures("program start to its mode (goal < 500)", starts, 1);
    printFigures("program end to the user's mode (goal < 1000)", ends, 1);
    printFigures("past the 10 s pause to the user's (goal < 1000)", pauses, 1);
    printFigures("clock tie-in uncertainty", ties, 1);
    std::printf(
        "wake-ups/s over %d s, no headset: no rule %.1f; a rule, no stream %.1f; a rule, another "
        "program playing %.1f; a rule, its program playing %.1f (goal: no more than without a rule)\n",
        idleSeconds, noRule, ruleNoStream, ruleOtherStream, ruleItsStream);
    // Within one switch per 10 s: a single stray event (a log write) is no steady wake-up.
    const double slack = 0.1 + 1.0 / idleSeconds;
    const bool ok = percentile(starts, 1) < 500 && percentile(ends, 1) < 1000 &&
                    percentile(pauses, 1) < 1000 && ruleNoStream <= noRule + slack &&
                    ruleOtherStream <= noRule + slack && ruleItsStream <= noRule + slack;
    return ok ? 0 : 1;
}
