// Program start-up pieces: the application font, the activation of a running instance's
// window, and the command line (parsed, and as the real program answers it).
#include "common/instancesandbox.h"
#include "common/testmain.h"

#include "app/appfont.h"
#include "app/commandline.h"
#include "app/displaycheck.h"
#include "app/localsocketactivation.h"
#include "app/singleinstance.h"
#include "window/reachability.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocalServer>
#include <QScopeGuard>
#include <QWidget>

#include <future>

namespace
{

// A real font file on the test machine: applicationFont_data stops with this path as its message
// when it cannot be read. The tests copy it under the name the loader looks for, so an installed
// font shows as the family "DejaVu Sans".
const char *kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs a second instance's blocking request on its own thread while this thread's event
// loop lets the serving side answer.
bool askRunningInstance(const QString &serverName)
{
    // The serving LocalSocketActivation lives on this thread and answers only through its event
    // loop. A blocking call made here instead would wait on a server that could never run, so the
    // request goes to a thread of its own.
    std::future<bool> answered = std::async(
        std::launch::async, [serverName] { return LocalSocketActivation(serverName).activateRunning(); });
    // Polls the future without waiting and runs this thread's events for up to 10 ms each round,
    // until the other thread has its answer.
    while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The request's answer: true when a running instance took it. An exception thrown on the other
    // thread would surface here through get().
    return answered.get();
}

// How the window of runningInstanceAnswers starts out. The values are stored as int in the data
// columns and compared back against these names.
enum WindowState { Hidden, Shown, Minimised };

QString uniqueServerName()
{
    // Counts calls for the whole run, so every test gets a name no earlier test used.
    static int n = 0;
    // The process id keeps concurrent test runs apart, and the counter keeps the tests of one run
    // apart. The first call of process 1234 gives "ttt-test-activation-1234-1".
    return QString("ttt-test-activation-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

} // namespace

class AppTest : public QObject
{
    Q_OBJECT

  private slots:
    // What the arguments ask for, before anything runs.
    void commandLine_data()
    {
        // The program's own path is left out here; commandLine prepends it before parsing.
        QTest::addColumn<QStringList>("arguments"); // after the program
        QTest::addColumn<int>("action");
        // Packs what a parsed command holds into one comparable string. "--status --json" gives
        // "status|1|||": the kind, json as 0 or 1, then the type, the name and the last field,
        // empty when not given.
        QTest::addColumn<QString>("command"); // Command: kind|json|type|name|mic or file; UsageError: the error
        // The action column is an int, so the enum values are stored as ints and compared with
        // int(parsed.action).
        const int run = CommandLine::Run, help = CommandLine::Help, version = CommandLine::Version;
        const int command = CommandLine::Command, usage = CommandLine::UsageError;
        QTest::newRow("no arguments starts the program") << QStringList{} << run << "";
        QTest::newRow("-autorun starts the program") << QStringList{"-autorun"} << run << "";
        // Neither an unknown option nor a loose word makes a usage error; with no command among
        // them the program simply starts.
        QTest::newRow("unknown options are ignored") << QStringList{"--frobnicate", "-x", "word"} << run << "";
        QTest::newRow("Qt's own options are ignored") << QStringList{"-platform", "offscreen"} << run << "";
        QTest::newRow("--help") << QStringList{"--help"} << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << help << "";
        QTest::newRow("--version") << QStringList{"--version"} << version << "";
        QTest::newRow("--help among unknown options") << QStringList{"--frobnicate", "--help"} << help << "";
        QTest::newRow("--version after -autorun") << QStringList{"-autorun", "--version"} << version << "";
        // With both present, the one that comes first decides: here --version, although --help
        // follows it.
        QTest::newRow("the first of --help and --version wins") << QStringList{"--version", "--help"} << version << "";
        QTest::newRow("--help wins over a wrong command") << QStringList{"--mic", "maybe", "--help"} << help << "";
        // "--help" after --mode is not taken as the mode's name; help is answered before the
        // command's argument is looked at.
        QTest::newRow("--help as a mode name is still help") << QStringList{"--mode", "--help"} << help << "";
        // Only "-h" and "--help" ask for help; "-help" counts as an unknown option, so the program
        // starts.
        QTest::newRow("single-dash help is not ours") << QStringList{"-help"} << run << "";
        QTest::newRow("--status") << QStringList{"--status"} << command << "status|0|||";
        QTest::newRow("--status --json") << QStringList{"--status", "--json"} << command << "status|1|||";
        QTest::newRow("--json before the command") << QStringList{"--json", "--list-modes"} << command
                                                   << "list-modes|1|||";
        QTest::newRow("--mode NAME") << QStringList{"--mode", "FPS"} << command << "mode|0||FPS|";
        // The "=" form keeps the whole rest of the argument, spaces included, as the name.
        QTest::newRow("--mode=NAME with spaces") << QStringList{"--mode=Deep Bass"} << command
                                                 << "mode|0||Deep Bass|";
        QTest::newRow("--mode with --type") << QStringList{"--mode", "Deep Bass", "--type", "surround"} << command
                                            << "mode|0|surround|Deep Bass|";
        QTest::newRow("--type before --mode") << QStringList{"--type=stereo", "--mode", "Pop"} << command
                                              << "mode|0|stereo|Pop|";
        QTest::newRow("a command among unknown options") << QStringList{"-autorun", "--x", "--mic", "off"}
                                                         << command << "mic|0|||off";
        QTest::newRow("--mic on") << QStringList{"--mic=on"} << command << "mic|0|||on";
        QTest::newRow("--reapply") << QStringList{"--reapply"} << command << "reapply|0|||";
        QTest::newRow("--reapply with --json")
            << QStringList{"--reapply", "--json"} << usage << "--json goes with --status or --list-modes";
        QTest::newRow("--mode without a name") << QStringList{"--mode"} << usage << "--mode needs the name of a mode";
        QTest::newRow("--mode followed by an option") << QStringList{"--mode", "--json"} << usage
                                                      << "--mode needs the name of a mode";
        QTest::newRow("--mode with a blank name") << QStringList{"--mode", "  "} << usage
                                                  << "--mode needs the name of a mode";
        QTest::newRow("--type of another kind") << QStringList{"--mode", "Pop", "--type", "mono"} << usage
                                                << "--type takes stereo or surround";
        QTest::newRow("--type in capitals") << QStringList{"--mode", "Pop", "--type", "Stereo"} << usage
                                            << "--type takes stereo or surround";
        QTest::newRow("--type without --mode") << QStringList{"--status", "--type", "stereo"} << usage
                                               << "--type goes with --mode, --import, --export or --app-mode add";
        QTest::newRow("--type alone") << QStringList{"--type", "stereo"} << usage
                                      << "--type goes with --mode, --import, --export or --app-mode add";
        QTest::newRow("--import FILE") << QStringList{"--import", "eq/Sennheiser HD 650.txt"} << command
                                       << "import|0|||eq/Sennheiser HD 650.txt";
        QTest::newRow("--import with --name and --type")
            << QStringList{"--type", "surround", "--import=a.txt", "--name", "Bass Boost"} << command
            << "import|0|surround|Bass Boost|a.txt";
        QTest::newRow("--import without a file") << QStringList{"--import"} << usage
                                                 << "--import needs an equaliser file";
        // The boundary of the name's length: 20 characters pass and 21 make a usage error.
        QTest::newRow("--name of 20 characters") << QStringList{"--import", "a.txt", "--name", "12345678901234567890"}
                                                 << command << "import|0||12345678901234567890|a.txt";
        QTest::newRow("--name of 21 characters") << QStringList{"--import", "a.txt", "--name", "123456789012345678901"}
                                                 << usage << "--name takes at most 20 characters";
        QTest::newRow("--name blank") << QStringList{"--import", "a.txt", "--name", " "} << usage
                                      << "--name needs a name";
        QTest::newRow("--name of two lines") << QStringList{"--import", "a.txt", "--name", "a\nb"} << usage
                                             << "--name takes a name of one line";
        QTest::newRow("--name without --import") << QStringList{"--mode", "Pop", "--name", "x"} << usage
                                                 << "--name goes with --import";
        QTest::newRow("--name alone") << QStringList{"--name", "x"} << usage << "--name goes with --import";
        QTest::newRow("--export MODE FILE") << QStringList{"--export", "Deep Bass", "bass.txt", "--type", "stereo"}
                                            << command << "export|0|stereo|Deep Bass|bass.txt";
        QTest::newRow("--export to standard output") << QStringList{"--export=Pop", "-"} << command
                                                     << "export|0||Pop|-";
        QTest::newRow("--export without a file") << QStringList{"--export", "Pop"} << usage
                                                 << "--export needs a mode and a file (- for standard output)";
        QTest::newRow("--export followed by an option")
            << QStringList{"--export", "Pop", "--type", "stereo"} << usage
            << "--export needs a mode and a file (- for standard output)";
        QTest::newRow("--import and --export") << QStringList{"--import", "a.txt", "--export", "Pop", "-"} << usage
                                               << "one command at a time: --import, --export";
        QTest::newRow("--json with --mode") << QStringList{"--mode", "Pop", "--json"} << usage
                                            << "--json goes with --status or --list-modes";
        QTest::newRow("--json alone") << QStringList{"--json"} << usage << "--json goes with --status or --list-modes";
        QTest::newRow("--mic without on or off") << QStringList{"--mic"} << usage << "--mic takes on or off";
        QTest::newRow("--mic with another word") << QStringList{"--mic", "true"} << usage << "--mic takes on or off";
        QTest::newRow("--no-start with a command")
            << QStringList{"--no-start", "--list-modes"} << command << "list-modes|0|||";
        QTest::newRow("--no-start alone")
            << QStringList{"--no-start"} << usage << "--no-start goes with a command";
        // A name far longer than any mode's is turned down while parsing, and its error gives the
        // length: 3000 characters.
        QTest::newRow("a name too long for any mode reached the program")
            << QStringList{"--mode", QString(3000, 'x')} << usage
            << "--mode: a name of 3000 characters is no mode's name";
        // For --app-mode the program is packed into the last field and the mode into the name
        // field.
        QTest::newRow("--app-mode add") << QStringList{"--app-mode", "add", "hl2_linux", "FPS"} << command
                                        << "app-mode add|0||FPS|hl2_linux";
        QTest::newRow("--app-mode add with --type and spaces")
            << QStringList{"--app-mode", "add", "Google Chrome", "Deep Bass", "--type", "stereo"} << command
            << "app-mode add|0|stereo|Deep Bass|Google Chrome";
        QTest::newRow("--app-mode=add")
            << QStringList{"--app-mode=add", "mpv", "Pop"} << command << "app-mode add|0||Pop|mpv";
        QTest::newRow("--app-mode remove")
            << QStringList{"--app-mode", "remove", "mpv"} << command << "app-mode remove|0|||mpv";
        QTest::newRow("--app-mode list --json")
            << QStringList{"--app-mode", "list", "--json"} << command << "app-mode list|1|||";
        QTest::newRow("--app-mode add without a mode")
            << QStringList{"--app-mode", "add", "mpv"} << usage
            << "--app-mode add needs the name of a program and of a mode";
        QTest::newRow("--app-mode add, an option where the mode goes")
            << QStringList{"--app-mode", "add", "mpv", "--type", "stereo"} << usage
            << "--app-mode add needs the name of a program and of a mode";
        QTest::newRow("--app-mode remove without a program")
            << QStringList{"--app-mode", "remove"} << usage
            << "--app-mode remove needs the name of a program";
        QTest::newRow("--app-mode of another action")
            << QStringList{"--app-mode", "clear"} << usage << "--app-mode takes add, remove or list";
        QTest::newRow("--app-mode without an action")
            << QStringList{"--app-mode"} << usage << "--app-mode takes add, remove or list";
        QTest::newRow("--app-mode with a tab in a name") << QStringList{"--app-mode", "add", "a\tb", "Pop"}
                                                         << usage << "--app-mode: names cannot hold a tab";
        QTest::newRow("--type with --app-mode remove")
            << QStringList{"--app-mode", "remove", "mpv", "--type", "stereo"} << usage
            << "--type goes with --mode, --import, --export or --app-mode add";
        QTest::newRow("--app-mode with --mode") << QStringList{"--app-mode", "list", "--mode", "Pop"} << usage
                                                << "one command at a time: --app-mode, --mode";
        // The message lists the clashing commands in the order they appear on the command line.
        QTest::newRow("two commands") << QStringList{"--status", "--mic", "on"} << usage
                                      << "one command at a time: --status, --mic";
        // Repeating one command counts as two commands as well; the message then names it twice.
        QTest::newRow("the same command twice") << QStringList{"--mode", "Pop", "--mode", "Jazz"} << usage
                                                << "one command at a time: --mode, --mode";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, command);
        // parseCommandLine takes the whole argument list, the program's path included, as argv
        // would give it.
        const CommandLine parsed = parseCommandLine(QStringList{"/usr/bin/ToneTuningTool"} + arguments);
        QCOMPARE(int(parsed.action), action);
        // For a usage error the command column holds the expected message rather than a packed
        // command.
        if (action == CommandLine::UsageError)
            QCOMPARE(parsed.error, command);
        // Run, help and version carry no command, so only the action is checked for them.
        if (action != CommandLine::Command)
            return;
        // A command may start the program unless --no-start is among the arguments.
        QCOMPARE(parsed.mayStart, !arguments.contains("--no-start"));
        // Indexed by c.kind, so the order of this table must follow ScriptCommand's kinds.
        const char *kinds[] = {"status", "list-modes", "mode", "mic", "import", "export", "reapply",
                               "app-mode add", "app-mode remove", "app-mode list"};
        const ScriptCommand &c = parsed.command;
        // The last packed field holds the microphone state for --mic, the file for import and
        // export, and the program for every other command.
        const bool withFile = c.kind == ScriptCommand::Import || c.kind == ScriptCommand::Export;
        // The last field: the microphone's state, the file, or the program of an app-mode command.
        QCOMPARE(QString("%1|%2|%3|%4|%5")
                     .arg(kinds[c.kind])
                     .arg(int(c.json))
                     .arg(c.modeType, c.modeName,
                          c.kind == ScriptCommand::Mic ? QString(c.micOn ? "on" : "off")
                          : withFile                   ? c.file
                                                       : c.program),
                 command);
    }

    void displayCheck_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Each entry is NAME=value; an entry with an empty value still sets the variable.
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<bool>("missing");
        // true means missingDisplayReason gives a reason, so the program would refuse to start.
        QTest::newRow("nothing set") << QStringList{} << QStringList{} << true;
        QTest::newRow("empty DISPLAY") << QStringList{} << QStringList{"DISPLAY="} << true;
        QTest::newRow("X11") << QStringList{} << QStringList{"DISPLAY=:0"} << false;
        QTest::newRow("Wayland") << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-1"} << false;
        // A Wayland session counts as a display even when WAYLAND_DISPLAY is not set, since a
        // default socket is assumed.
        QTest::newRow("Wayland session, default socket") << QStringList{} << QStringList{"XDG_SESSION_TYPE=wayland"}
                                                         << false;
        // An X11 session type without DISPLAY leaves nothing to connect to.
        QTest::newRow("X11 session type alone") << QStringList{} << QStringList{"XDG_SESSION_TYPE=x11"} << true;
        QTest::newRow("platform in the environment") << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"}
                                                     << false;
        // A platform named on the command line, with one dash or two, needs no display variable.
        QTest::newRow("platform on the command line") << QStringList{"-platform", "vnc"} << QStringList{} << false;
        QTest::newRow("platform, two dashes") << QStringList{"--platform", "vnc"} << QStringList{} << false;
    }

    void displayCheck()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, missing);
        // Starts empty rather than from the system environment, so the runner's own DISPLAY cannot
        // decide the result.
        QProcessEnvironment env;
        // section() splits at the first "=", so "DISPLAY=" inserts DISPLAY with an empty value.
        for (const QString &pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QCOMPARE(!missingDisplayReason(QStringList{"ToneTuningTool"} + arguments, env).isEmpty(), missing);
    }

    // The real program: help and version come on standard output before anything else
    // happens. No display is offered, so a start that built a window would fail; an
    // instance holds the instance marker, so a start that made the instance check would
    // show its box (and never end here); and no autostart entry may appear.
    void commandLineOfTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The expected output is built by the same function that prints help, so the test checks
        // where the text goes, not its wording.
        const QString usage = usageText();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "ToneTuningTool 1.0.0\n" << "";
        QTest::newRow("--help after -autorun and unknown options")
            << QStringList{"-autorun", "--frobnicate", "--help"} << 0 << usage << "";
        QTest::newRow("--version among unknown options") << QStringList{"-x", "--version", "y"} << 0
                                                         << "ToneTuningTool 1.0.0\n" << "";
        // Usage errors end with exit code 2, and their message goes to standard error followed by
        // a hint to --help; nothing goes to standard output.
        QTest::newRow("a wrong command line") << QStringList{"--mic", "maybe"} << 2 << ""
                                              << "ToneTuningTool: --mic takes on or off\n"
                                                 "Try 'ToneTuningTool --help'.\n";
        QTest::newRow("two commands") << QStringList{"--status", "--list-modes"} << 2 << ""
                                      << "ToneTuningTool: one command at a time: --status, --list-modes\n"
                                         "Try 'ToneTuningTool --help'.\n";
        // Qt would end the process with a core dump; the start says why instead.
        const QString noDisplay = "ToneTuningTool: cannot start: neither DISPLAY nor WAYLAND_DISPLAY is set, so "
                                  "there is no graphical session for its window\n";
        // A start with no display ends with code 1 and a reason on standard error, with and
        // without -autorun.
        QTest::newRow("a start without a display") << QStringList{} << 1 << "" << noDisplay;
        QTest::newRow("a log-on start without a display") << QStringList{"-autorun"} << 1 << "" << noDisplay;
    }

    void commandLineOfTheProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // A separate runtime folder for instance files, so the marker held here cannot meet a real
        // instance's.
        instancetest::InstanceSandbox sandbox("ttt-app-commandline");
        QVERIFY(sandbox.isValid());
        // The program below gets no display, so its session scope names none.
        InstanceLock runningInstance(InstanceScope(sandbox.runtimeFolder(), QString()).path("bardfgkk"));
        // Without the lock held the test would prove nothing about the instance check, so it must
        // be taken here first.
        QCOMPARE(runningInstance.tryAcquire(), InstanceLock::Acquired);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A throwaway home and config folder, so a stray autostart entry or debug log would land
        // where the checks below look.
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        // No display of any kind reaches the child: a start that tried to build a window would
        // fail.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.remove("XDG_SESSION_TYPE");
        QProcess program;
        program.setProcessEnvironment(env);
        // TTT_BIN_DIR must name the folder of the built program.
        program.start(qEnvironmentVariable("TTT_BIN_DIR") + "/ToneTuningTool", arguments);
        // A start that showed the instance box would block until this 30-second limit ran out.
        QVERIFY(program.waitForFinished(30000));
        // A crash, such as Qt's abort when no display is found, would end the process abnormally
        // and fail here.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), out);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
        QCOMPARE(program.exitCode(), exitCode);
        // Neither an autostart entry nor a debug log may be written by any of these command lines.
        QVERIFY(!QFile::exists(home.filePath("config/autostart/ToneTuningTool.desktop")));
        QVERIFY(!QFile::exists(home.filePath("Documents/ToneTuningTool/debug.log")));
    }

    void applicationFont_data()
    {
        // A null QByteArray means that no file is written at all, while an empty or wrong content
        // still writes a file.
        QTest::addColumn<QByteArray>("fontFileContent"); // null: no file at all
        QTest::addColumn<bool>("installed");
        QTest::newRow("file missing") << QByteArray() << false;
        QTest::newRow("file is not a font") << QByteArray("not a font at all") << false;
        // Read while the rows are built, so each row holds the bytes themselves and the test
        // function only writes them out.
        QFile real(kFontSource);
        QVERIFY2(real.open(QIODevice::ReadOnly), kFontSource);
        QTest::newRow("a real font") << real.readAll() << true;
    }

    void applicationFont()
    {
        QFETCH(QByteArray, fontFileContent);
        QFETCH(bool, installed);

        QTemporaryDir programDir;
        // isNull, not isEmpty, tells the missing-file row apart from rows that write a file.
        if (!fontFileContent.isNull()) {
            QVERIFY(QDir(programDir.path()).mkpath("font"));
            // The file name and folder the loader looks for inside the program folder, whatever
            // font the file really holds.
            QFile file(programDir.filePath("font/SourceHanSansCN-Normal.ttf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fontFileContent);
        }
        const QFont before = QApplication::font();
        loadApplicationFont(programDir.path());
        const QFont after = QApplication::font();
        if (installed) {
            QCOMPARE(after.family(), QString("DejaVu Sans"));
            // An installed font also sets the pixel size to 15.
            QCOMPARE(after.pixelSize(), 15);
        } else {
            // A missing file or one that is not a font leaves the application font as it was.
            QCOMPARE(after, before);
        }
    }

    // A program started into the tray registers its font only when a window first shows,
    // and that window paints its first frame with it already.
    void applicationFontWaitsForTheFirstWindow()
    {
        QTemporaryDir programDir;
        QVERIFY(QDir(programDir.path()).mkpath("font"));
        QVERIFY(QFile::copy(kFontSource, programDir.filePath("font/SourceHanSansCN-Normal.ttf")));
        const QFont before = QApplication::font();
        // Puts back the application font after this test, so later tests see the font they started
        // with.
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        // A point-sized font, whose pixelSize() is -1, so a later pixel size of 15 shows the
        // loader ran.
        QApplication::setFont(QFont("Sans", 9));

        // Records the font of its first paint.
        struct Window : QWidget {
            // 0 means no paint yet; the first paint's pixel size is kept and later paints are
            // ignored.
            int firstPaintPixelSize = 0;
            void paintEvent(QPaintEvent *) override
            {
                if (!firstPaintPixelSize)
                    firstPaintPixelSize = font().pixelSize();
            }
        };
        Window hidden, window;
        loadApplicationFontOnFirstShow(programDir.path());
        // Hiding a window is not a first show, so the font must stay unregistered.
        hidden.hide();
        QCoreApplication::processEvents();
        // Still the point-sized font set above: nothing was loaded yet.
        QCOMPARE(QApplication::font().pixelSize(), -1);

        window.resize(200, 100);
        window.show();
        // Checked at once, without waiting: the font is set during show(), before any paint.
        QCOMPARE(QApplication::font().pixelSize(), 15);
        // Waits for the first paint event, then checks that it already used the loaded font.
        QTRY_VERIFY(window.firstPaintPixelSize != 0);
        QCOMPARE(window.firstPaintPixelSize, 15);
        // Registered once: a second window changes nothing.
        QApplication::setFont(QFont("Sans", 9));
        Window second;
        second.show();
        QCOMPARE(QApplication::font().pixelSize(), -1);
    }

    void runningInstanceAnswers_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("activated");
        // With a tray, only a shown window is brought forward; hidden and minimised ones stay as
        // they are.
        QTest::newRow("window shown") << true << int(Shown) << true;
        // Neither is shown or restored; the request is still answered.
        QTest::newRow("window hidden in the tray") << true << int(Hidden) << false;
        QTest::newRow("window minimised") << true << int(Minimised) << false;
        // Without a tray the request is the only way back to the window.
        QTest::newRow("no tray: hidden window shown and raised") << false << int(Hidden) << true;
        QTest::newRow("no tray: minimised window restored and raised") << false << int(Minimised) << true;
    }

    void runningInstanceAnswers()
    {
        QFETCH(bool, tray);
        QFETCH(int, state);
        QFETCH(bool, activated);
        // Overrides the tray check so each row decides whether a tray exists; the scope guard
        // below puts back the default.
        setSystemTrayProbe([tray] { return tray; });
        auto restoreProbe = qScopeGuard([] { setSystemTrayProbe({}); });
        const QString name = uniqueServerName();
        QWidget window;
        QWidget other;
        if (state == Shown)
            window.show();
        else if (state == Minimised)
            window.showMinimized();
        // Another window is made active first, so activating the tested window shows as a change
        // of active window.
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        LocalSocketActivation running(name);
        running.serve(&window);

        // In every row the request is answered; whether the window is activated does not change
        // that.
        QVERIFY(askRunningInstance(name));
        if (activated) {
            QTRY_COMPARE(QApplication::activeWindow(), &window);
            QVERIFY(window.isVisible());
            QVERIFY(!window.isMinimized());
        } else {
            // Gives any activation that might still be queued a chance to happen before the
            // checks.
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::activeWindow(), &other);
            // A minimised window counts as visible, a hidden one does not; both stay in the state
            // they began in.
            QCOMPARE(window.isVisible(), state == Minimised);
            QCOMPARE(window.isMinimized(), state == Minimised);
        }
    }

    // With nobody serving the name, the request fails instead of waiting.
    void nobodyAnswersWithoutARunningInstance() { QVERIFY(!askRunningInstance(uniqueServerName())); }

    // Other users are kept out by the socket file itself (and by asking the kernel who
    // connected); once the instance ends, nothing of it is left.
    void socketIsTheOwnersAloneAndGoesWithTheInstance()
    {
        const QString name = uniqueServerName();
        // The socket file is expected under the temporary folder with the server's name.
        const QString path = QDir::tempPath() + "/" + name;
        {
            QWidget window;
            LocalSocketActivation running(name);
            running.serve(&window);
            const QFileInfo socket(path);
            QVERIFY(socket.exists());
            // Only the owner may read and write it; for Qt, ReadUser and WriteUser mean the same
            // bits as the owner's for the current user.
            QCOMPARE(socket.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            QVERIFY(askRunningInstance(name));
        }
        // Destroying the serving side removes the socket file; with it gone, a new request finds
        // nobody.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!askRunningInstance(name));
    }

    void aStaleSocketOfAKilledInstanceDoesNotStopServing()
    {
        const QString name = uniqueServerName();
        // What a killed instance leaves behind: a socket file nobody listens on.
        QLocalServer killed;
        QVERIFY(killed.listen(name));
        const QString socketPath = killed.fullServerName();
        killed.close();
        QFile leftOver(socketPath);
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();

        QWidget window;
        LocalSocketActivation running(name);
        running.serve(&window);
        // Serving still works over the leftover file, and a request to the name is answered.
        QVERIFY(askRunningInstance(name));
    }
};

TTT_TEST_MAIN(AppTest)
#include "test_app.moc"
