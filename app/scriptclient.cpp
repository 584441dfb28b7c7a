#include "app/scriptclient.h"

#include "app/autostart.h"
#include "app/displaycheck.h"
#include "app/instancescope.h"
#include "app/localchannel.h"
#include "app/localsocketactivation.h"
#include "app/scriptprotocol.h"
#include "app/singleinstance.h"
#include "profiles/eqfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace
{

const int kConnectTimeoutMs = 1000;
// Everything a command does to reach an instance, a start of the program included: a
// fresh instance builds its window, reads the preset and settings files and opens the
// headset before it listens; a loaded machine (or a sanitizer build) takes seconds.
const int kStartDeadlineMs = 30000;
const int kStartPollMs = 50;
// The instance may wait up to 3 s for the headset to be identified, then carries out the
// command on its event loop.
const int kAnswerTimeoutMs = 15000;
// Bounds what a confused peer can make us read.
const qint64 kMaxAnswerBytes = 1 << 20;

void printError(const QString &message)
{
    std::fprintf(stderr, "ToneTuningTool: %s\n", qPrintable(message));
}

bool connectTo(LocalChannel &socket, const QString &serverName)
{
    return socket.connectTo(serverName, kConnectTimeoutMs);
}

// Beside the socket, so two commands started at the same moment start one instance.
QString startLockPath(const QString &serverName)
{
    return LocalChannel::socketPath(serverName) + ".start.lock";
}

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qBound<qint64>(0, deadline.remainingTime(), kStartDeadlineMs));
}

enum class Instance {
    Runs,    // an instance holds the instance lock: it runs, or is still building its window
    None,    // nobody does
    Unknown, // another start holds the check (a second start's "Program is running" box)
};

// Looks without waiting. The guard keeps instances from checking meanwhile, so this look
// never makes a starting instance believe another one runs.
Instance lookForInstance()
{
    const InstanceScope scope = InstanceScope::current();
    InstanceLock guard(scope.path("adsfgdjjh"));
    if (guard.tryAcquire() == InstanceLock::HeldElsewhere)
        return Instance::Unknown;
    InstanceLock marker(scope.path("bardfgkk"));
    return marker.tryAcquire() == InstanceLock::HeldElsewhere ? Instance::Runs : Instance::None;
}

// Starts the program as the log-on entry does (hidden, "-autorun", and marked as a
// command's start so that it keeps its window hidden), detached from this command. Its
// standard streams go nowhere: a caller that reads the command's output, as $(...) does,
// must not wait for the instance to end.
bool startProgram(qint64 *pid, QString *why)
{
    const QString noDisplay = missingDisplayReason(QCoreApplication::arguments());
    if (!noDisplay.isEmpty()) {
        *why = "cannot start the program: " + noDisplay;
        return false;
    }
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({"-autorun", autostart::kCommandStartSwitch});
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached(pid)) {
        *why = "could not start " + QCoreApplication::applicationFilePath();
        return false;
    }
    return true;
}

// Waits, within one deadline, until an instance listens: one that is starting (the
// log-on start a moment ago), or one this command starts when none runs. A start that
// loses the race to another leaves at once, and the command talks to the winner.
bool reachOrStartInstance(LocalChannel &socket, const QString &serverName, QString *why)
{
    const QDeadlineTimer deadline(kStartDeadlineMs);
    QLockFile lock(startLockPath(serverName));
    if (!lock.tryLock(remainingMs(deadline))) {
        *why = QString("another command has been starting the program for %1 s").arg(kStartDeadlineMs / 1000);
        return false;
    }
    qint64 started = 0; // the program this command started
    bool checkHeld = false;
    for (;;) {
        if (connectTo(socket, serverName))
            return true;
        if (deadline.hasExpired())
            break;
        if (!started || !processAlive(started)) {
            const Instance instance = lookForInstance();
            checkHeld = instance == Instance::Unknown;
            if (instance == Instance::None) {
                if (started) {
                    *why = "the program ended right after its start";
                    return false;
                }
                if (!startProgram(&started, why))
                    return false;
            }
        }
        QThread::msleep(quint64(qMin(kStartPollMs, remainingMs(deadline))));
    }
    if (started)
        *why = QString("the program did not answer within %1 s of its start").arg(kStartDeadlineMs / 1000);
    else if (checkHeld)
        *why = "another start of the program waits for its \"Program is running\" box to be answered";
    else
        *why = QString("the running program did not answer within %1 s").arg(kStartDeadlineMs / 1000);
    return false;
}

// Reads one line of the answer; false when the instance hung up or fell silent first.
bool readAnswerLine(LocalChannel &socket, QElapsedTimer &clock, qint64 &readBytes, QByteArray &line)
{
    while (!socket.canReadLine()) {
        const qint64 left = kAnswerTimeoutMs - clock.elapsed();
        if (left <= 0 || !socket.isConnected() || !socket.waitForReadyRead(int(left)))
            return false;
        if (socket.bytesAvailable() + readBytes > kMaxAnswerBytes)
            return false;
    }
    line = socket.readLine(0);
    readBytes += line.size();
    line.chop(1);
    return true;
}

// The output lines go to standard output, or into `output` when it is given.
int exchange(LocalChannel &socket, const ScriptCommand &command, QStringList *output = nullptr)
{
    using namespace scriptprotocol;
    // A refusal said before the request was read (too many clients) may arrive with the
    // instance already gone from the connection: the write then fails, the reading goes on.
    socket.write(helloLine() + requestLine(command));
    QElapsedTimer clock;
    clock.start();
    qint64 readBytes = 0;
    QByteArray line;
    const auto silence = [&clock]() {
        // Gone, the command leaves nothing behind: the instance drops a request whose
        // client has hung up.
        printError(clock.elapsed() >= kAnswerTimeoutMs
                       ? QString("the running program did not answer within %1 s (is it stopped?); the "
                                 "command was not carried out")
                             .arg(kAnswerTimeoutMs / 1000)
                       : QString("the running program hung up before it answered"));
        return scriptexit::kUnreachable;
    };
    if (!readAnswerLine(socket, clock, readBytes, line)) {
        if (clock.elapsed() >= kAnswerTimeoutMs)
            return silence();
        printError("the running program hung up without answering the command; an older version takes no "
                   "commands: quit it from its tray menu and try again");
        return scriptexit::kUnreachable;
    }
    if (helloVersion(line) != kVersion) {
        // An error in place of the hello: refused before the request was read.
        const AnswerLine answer = parseAnswerLine(line);
        if (answer.kind == AnswerLine::Error) {
            printError(answer.text);
            return exitCodeOf(answer.code);
        }
        printError("the running program answered outside the protocol");
        return scriptexit::kUnreachable;
    }
    while (readAnswerLine(socket, clock, readBytes, line)) {
        const AnswerLine answer = parseAnswerLine(line);
        switch (answer.kind) {
        case AnswerLine::Output:
            if (output)
                *output << answer.text;
            else
                std::fprintf(stdout, "%s\n", answer.text.toLocal8Bit().constData());
            break;
        case AnswerLine::Warning:
            std::fflush(stdout);
            printError(answer.text);
            break;
        case AnswerLine::Ok:
            std::fflush(stdout);
            return scriptexit::kOk;
        case AnswerLine::Error:
            std::fflush(stdout);
            printError(answer.text);
            return exitCodeOf(answer.code);
        case AnswerLine::Malformed:
            printError("the running program answered outside the protocol");
            return scriptexit::kUnreachable;
        }
    }
    std::fflush(stdout);
    return silence();
}

// The file is read here, where its path means what the user meant (the running program
// may work in another folder), and only the ten gains travel.
bool readImportFile(ScriptCommand &command, QStringList &notes)
{
    const eqfile::Import import = eqfile::readEqFile(command.file);
    if (!import.ok) {
        printError(import.error);
        return false;
    }
    if (command.modeName.isEmpty())
        command.modeName = eqfile::modeNameOf(command.file);
    if (command.modeName.isEmpty()) {
        printError(command.file + ": the file's name gives no mode name; give one with --name");
        return false;
    }
    command.bands = import.conversion.gains;
    notes = eqfile::importNotes(import);
    return true;
}

// The answer of an export request ("mode: ...", "bands: ...") written as an equaliser file.
int writeExportFile(const ScriptCommand &command, const QStringList &answer)
{
    const QString modePrefix = "mode: ", bandsPrefix = "bands: ";
    QString mode;
    std::vector<int> bands;
    for (const QString &line : answer) {
        if (line.startsWith(modePrefix))
            mode = line.mid(modePrefix.size());
        if (line.startsWith(bandsPrefix))
            for (const QString &word : line.mid(bandsPrefix.size()).split(' ', Qt::SkipEmptyParts))
                bands.push_back(word.toInt());
    }
    if (mode.isEmpty() || bands.size() != std::size_t(kBandCount)) {
        printError("the running program answered outside the protocol");
        return scriptexit::kUnreachable;
    }
    const QByteArray text = eqfile::exportEqFile("ToneTuningTool mode: " + mode, bands);
    if (command.file == "-") {
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        std::fflush(stdout);
        return scriptexit::kOk;
    }
    QSaveFile file(command.file);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        printError(QString("%1: cannot write it: %2").arg(command.file, file.errorString()));
        return scriptexit::kRefused;
    }
    std::fprintf(stdout, "exported: %s to %s\n", mode.toLocal8Bit().constData(),
                 command.file.toLocal8Bit().constData());
    std::fflush(stdout);
    return scriptexit::kOk;
}

} // namespace

int runScriptCommand(const ScriptCommand &given, bool mayStart)
{
    ScriptCommand command = given;
    QStringList notes;
    // A file that cannot become a mode is refused before the running program hears of it.
    if (command.kind == ScriptCommand::Import && !readImportFile(command, notes))
        return scriptexit::kRefused;

    const QString serverName = LocalSocketActivation::defaultServerName();
    LocalChannel socket;
    if (!connectTo(socket, serverName)) {
        if (!mayStart) {
            printError("the program is not running (--no-start)");
            return scriptexit::kUnreachable;
        }
        QString why;
        if (!reachOrStartInstance(socket, serverName, &why)) {
            printError(why);
            return scriptexit::kUnreachable;
        }
    }
    if (command.kind == ScriptCommand::Export) {
        QStringList answer;
        const int exitCode = exchange(socket, command, &answer);
        return exitCode == scriptexit::kOk ? writeExportFile(command, answer) : exitCode;
    }
    const int exitCode = exchange(socket, command);
    if (exitCode == scriptexit::kOk) {
        for (const QString &note : notes)
            std::fprintf(stdout, "%s\n", note.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return exitCode;
}
