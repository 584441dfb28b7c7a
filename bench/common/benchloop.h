#pragma once

// What the benches that run the window in their own process share: letting its event loop
// run, waiting for a condition while it runs, and printing figures.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The environment of a window built in the bench's own process: HOME and the XDG folders in
// `home` (a scratch folder), offscreen unless DISPLAY is set, and the headset emulator of
// `binDir` as the HID library unless one is named. Before the QApplication.
inline void prepareWindowEnvironment(const QString &home, const char *binDir)
{
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    QDir().mkpath(home + "/Documents");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TONETUNINGTOOL_HID_LIBRARY"))
        qputenv("TONETUNINGTOOL_HID_LIBRARY", QByteArray(binDir) + "/libheadset-emulator.so");
}

// Runs the event loop undisturbed for `ms`.
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks `condition` every `stepMs` while the event loop runs: reading the wire log back
// takes time the window's timers should not wait for.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs, int stepMs = 10)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        runEventLoop(stepMs);
    }
    return true;
}

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

inline void printFigures(const char *what, const std::vector<double> &values, int decimals = 3)
{
    std::printf("%-44s median %7.*f  p95 %7.*f  min %7.*f  max %7.*f ms\n", what, decimals,
                percentile(values, 0.5), decimals, percentile(values, 0.95), decimals, percentile(values, 0),
                decimals, percentile(values, 1));
}

} // namespace bench
