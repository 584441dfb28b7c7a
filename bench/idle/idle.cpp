// How often the program wakes up and how much processor time it takes in the states of a
// user's day: voluntary context switches per second of all its threads together and CPU
// seconds per minute, read from /proc over a measuring window, plus the spectrum frames
// the headset sent meanwhile (from the emulator's wire log). A tray program that wakes
// often keeps a laptop's processor out of its deep sleep states and its USB bus awake.
//
//   build/bench/bench-idle [seconds per state, default 30] [--threads]
//
// Runs TTT_BIN_DIR/ToneTuningTool with the headset emulator, each state in a fresh HOME,
// on an X display with `trayer` as the tray (xdotool clicks the window's own buttons).
// --threads also prints the switches of each thread by name.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>

namespace {

struct ThreadSample {
    QString name;
    qint64 voluntary = 0;
    double cpuSeconds = 0;
};

// The program's threads by id. Threads come and go (a thread pool lets its idle threads
// end), so a window's figures are per thread: what each thread alive at its end did since
// its start, or since it was born.
using Sample = QMap<QString, ThreadSample>;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Sample sample(qint64 pid)
{
    Sample s;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readFile(tasks.filePath(tid + "/status"));
        if (status.isEmpty())
            continue;
        ThreadSample &t = s[tid];
        for (const QByteArray &line : status.split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                t.voluntary = line.mid(24).trimmed().toLongLong();
        t.name = QString::fromUtf8(readFile(tasks.filePath(tid + "/comm")).trimmed());
        // Time on a processor in nanoseconds: finer than the clock ticks of /proc/<pid>/stat,
        // which would round an idle minute to nothing or to a tick.
        t.cpuSeconds = readFile(tasks.filePath(tid + "/schedstat")).split(' ').value(0).toLongLong() / 1e9;
    }
    return s;
}

// What the threads did between two samples.
ThreadSample difference(const Sample &before, const Sample &after, QMap<QString, qint64> *byThread = nullptr)
{
    ThreadSample total;
    for (auto t = after.cbegin(); t != after.cend(); ++t) {
        const ThreadSample start = before.value(t.key());
        const qint64 switches = t->voluntary - start.voluntary;
        total.voluntary += switches;
        total.cpuSeconds += t->cpuSeconds - start.cpuSeconds;
        if (byThread && switches > 0)
            (*byThread)[t->name + " " + t.key()] = switches;
    }
    return total;
}

struct WireCount {
    int switchedOn = 0;
    int switchedOff = 0;
    int frames = 0; // spectrum frames the headset sent
};

WireCount countWire(const QString &path)
{
    WireCount count;
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // "<ms> OUT|IN <bytes>": report byte i is word 2 + i; byte 4 the command, byte 6 the switch.
        if (words.size() < 9 || words[6] != "99")
            continue;
        if (words[1] == "OUT")
            ++(words[8] == "01" ? count.switchedOn : count.switchedOff);
        else
            ++count.frames;
    }
    return count;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {},
            int *exitCode = nullptr)
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(20000);
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The program's main window (1176 pixels wide) while it is mapped.
QString mainWindow(qint64 pid)
{
    for (const QString &id :
         run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        const QString geometry = run("xdotool", {"getwindowgeometry", "--shell", id});
        if (geometry.contains("WIDTH=1176"))
            return id;
    }
    return QString();
}

// The window's own title-bar buttons, in window coordinates (the form's geometry).
const QPoint kCloseButton(1160, 15);
const QPoint kMinimiseButton(1137, 15);

bool clickInWindow(qint64 pid, QPoint at)
{
    const QString window = mainWindow(pid);
    return !window.isEmpty() &&
           QProcess::execute("xdotool", {"mousemove", "--window", window, QString::number(at.x()),
                                         QString::number(at.y()), "click", "1"}) == 0;
}

enum class Step { None, CloseIntoTray, Minimise, SurroundTab };

struct State {
    const char *name;
    bool tray;    // trayer runs
    bool headset; // the emulated headset is plugged in
    QStringList arguments;
    Step step;           // what the user does once the program is up
    double goalSwitches; // per second
    double goalCpu;      // seconds per minute; 0: none
    bool noFrames;       // no spectrum frame may reach the program
    double minFrames;    // frames per second at least; 0: none
};

class Trayer
{
  public:
    bool start()
    {
        if (m_process.state() != QProcess::NotRunning)
            return true;
        m_process.start("trayer", {"--expand", "false", "--edge", "top", "--align", "right", "--widthtype",
                                   "pixel", "--width", "96", "--heighttype", "pixel", "--height", "32"});
        if (!m_process.waitForStarted())
            return false;
        QThread::sleep(1);
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
        QThread::sleep(1);
    }
    ~Trayer() { stop(); }

  private:
    QProcess m_process;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool perThread = args.contains("--threads");
    int seconds = 30;
    for (const QString &arg : args.mid(1))
        if (arg.toInt() > 0)
            seconds = arg.toInt();
    const QString bin = qEnvironmentVariable("TTT_BIN_DIR", QStringLiteral(TTT_BIN_DIR));
    const QString program = bin + "/ToneTuningTool";
    const QString emulator = bin + "/libheadset-emulator.so";
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "needs an X display with trayer and xdotool (bench/idle/run.sh starts xvfb-run)\n";
        return 2;
    }

    // 0.05 % of one core is 0.03 s of processor time a minute.
    const State states[] = {
        {"hidden, no headset", true, false, {"-autorun"}, Step::None, 2, 0.03, true, 0},
        {"shown, no headset", true, false, {}, Step::None, 5, 0, true, 0},
        {"closed into the tray, headset", true, true, {}, Step::CloseIntoTray, 2, 0.03, true, 0},
        {"minimised (no tray), headset", false, true, {}, Step::Minimise, 2, 0.03, true, 0},
        {"shown, stereo tab, streaming", true, true, {}, Step::None, 70, 0, false, 25},
        {"shown, surround tab", true, true, {}, Step::SurroundTab, 5, 0, true, 0},
    };

    out << QString("%1 %2 %3 %4 %5  %6\n")
               .arg("state", -31)
               .arg("wake-ups/s", 10)
               .arg("CPU s/min", 9)
               .arg("frames/s", 8)
               .arg("threads", 7)
               .arg("goal");
    out.flush();
    Trayer trayer;
    int failures = 0;
    for (const State &state : states) {
        if (state.tray ? !trayer.start() : (trayer.stop(), false)) {
            out << "trayer is missing (scripts/packages.txt)\n";
            return 2;
        }
        QTemporaryDir home;
        const QString wireLog = home.filePath("wire.log");
        QFile config(home.filePath("emulator.json"));
        config.open(QIODevice::WriteOnly);
        config.write(state.headset ? R"({"devices": [{"id": "headset", "plugged": true}]})"
                                   : R"({"devices": [{"id": "headset", "plugged": false}]})");
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("TONETUNINGTOOL_HID_LIBRARY", emulator);
        env.insert("HEADSET_EMULATOR_CONFIG", config.fileName());
        env.insert("HEADSET_EMULATOR_WIRE_LOG", wireLog);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        // The single-instance marker lives in the temporary folder: a private one keeps
        // this program apart from any other instance running on the machine.
        env.insert("TMPDIR", home.path());

        QProcess process;
        process.setProcessEnvironment(env);
        // The program's traces go to its standard error; kept beside the wire log.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(home.filePath("traces.log"));
        process.start(program, state.arguments);
        if (!process.waitForStarted()) {
            out << "cannot start " << program << "\n";
            return 2;
        }
        const qint64 pid = process.processId();
        QString trouble;
        if (state.headset) {
            // Up when the window shows the headset view and the stream runs.
            if (!waitFor([&] { return countWire(wireLog).frames > 0 && !mainWindow(pid).isEmpty(); }, 30000))
                trouble = "the stream never started";
        }
        const int offBefore = countWire(wireLog).switchedOff;
        bool stepped = true;
        switch (state.step) {
        case Step::None:
            break;
        case Step::CloseIntoTray:
            stepped =
                clickInWindow(pid, kCloseButton) && waitFor([&] { return mainWindow(pid).isEmpty(); }, 10000);
            break;
        case Step::Minimise:
            stepped = clickInWindow(pid, kMinimiseButton);
            break;
        case Step::SurroundTab: {
            // As a user's script would: the running program applies the preset and shows its tab.
            int exitCode = -1;
            run(program, {"--mode", "FPS", "--type", "surround"}, env, &exitCode);
            stepped = exitCode == 0;
            break;
        }
        }
        if (!stepped)
            trouble = "the user's step failed";
        else if (state.step != Step::None &&
                 !waitFor([&] { return countWire(wireLog).switchedOff > offBefore; }, 10000))
            trouble = "the stream was not switched off";
        // Start-up work (the open, the 500 ms view switch, the balloon, pictures released
        // some seconds into the tray) is not idling.
        QThread::sleep(8);

        const Sample before = sample(pid);
        const WireCount wireBefore = countWire(wireLog);
        QElapsedTimer clock;
        clock.start();
        QThread::sleep(seconds);
        const Sample after = sample(pid);
        const double wall = clock.elapsed() / 1000.0;
        const WireCount wireAfter = countWire(wireLog);
        process.kill();
        process.waitForFinished();

        QMap<QString, qint64> byThread;
        const ThreadSample done = difference(before, after, &byThread);
        const double perSecond = done.voluntary / wall;
        const double cpuPerMinute = done.cpuSeconds * 60 / wall;
        const double frames = (wireAfter.frames - wireBefore.frames) / wall;
        QStringList missed;
        if (perSecond > state.goalSwitches)
            missed << "wake-ups";
        if (state.goalCpu > 0 && cpuPerMinute >= state.goalCpu)
            missed << "CPU";
        if (state.noFrames && wireAfter.frames != wireBefore.frames)
            missed << "frames on the wire";
        if (frames < state.minFrames)
            missed << "too few frames";
        if (!trouble.isEmpty())
            missed << trouble;
        failures += missed.isEmpty() ? 0 : 1;
        QString goal = QString("<= %1/s").arg(state.goalSwitches);
        if (state.goalCpu > 0)
            goal += QString(", < %1 s/min").arg(state.goalCpu);
        if (state.noFrames)
            goal += ", no frames";
        out << QString("%1 %2 %3 %4 %5  %6%7\n")
                   .arg(state.name, -31)
                   .arg(perSecond, 10, 'f', 2)
                   .arg(cpuPerMinute, 9, 'f', 4)
                   .arg(frames, 8, 'f', 1)
                   .arg(after.size(), 7)
                   .arg(goal)
                   .arg(missed.isEmpty() ? "" : "  MISSED: " + missed.join(", "));
        if (perThread)
            for (auto t = byThread.cbegin(); t != byThread.cend(); ++t)
                out << QString("    %1 %2/s\n").arg(t.key(), -28).arg(t.value() / wall, 0, 'f', 2);
        out.flush();
    }
    return failures == 0 ? 0 : 1;
}
