/*
 * Turns the process's argument list into one CommandLine. A first pass answers --help, -h and
 * --version wherever they stand. A second pass collects the program's long options into a single
 * ScriptCommand and notes each command option it meets. Final checks then refuse extra commands,
 * modifiers without a fitting command and requests too long for the script protocol's line.
 * takeOption and takeValue move the shared index `i` past any value they consume, so the main loop
 * never reads a value as an option.
 */
#include "app/commandline.h"

#include "app/scriptprotocol.h"
#include "profiles/eqfile.h"

#ifndef TTT_VERSION
// Without a TTT_VERSION from the build, --version prints "ToneTuningTool unknown".
#define TTT_VERSION "unknown"
#endif

namespace
{

// "--name value" or "--name=value". Returns whether `arguments[i]` is the option; `value`
// is null when the value is missing (end of the list, or another long option follows).
bool takeOption(const QStringList &arguments, int &i, const QString &name, bool hasValue, QString &value)
{
    const QString &argument = arguments[i];
    // An option without a value matches only exactly: "--status=x" is not "--status" and falls
    // through as an unknown argument.
    if (!hasValue)
        return argument == name;
    // The "=" form takes the rest of the argument even when it is empty, so "--mode=" gives an
    // empty value rather than a null one, and "--name=Bass Boost" gives "Bass Boost".
    if (argument.startsWith(name + "=")) {
        value = argument.mid(name.size() + 1);
        return true;
    }
    if (argument != name)
        return false;
    // A separate value is taken only when the next argument does not start with "--". So "--mode
    // --status" leaves the mode's value null and lets --status be read in the next round, while a
    // single dash such as "-" still counts as a value.
    if (i + 1 < arguments.size() && !arguments[i + 1].startsWith("--"))
        value = arguments[++i];
    else
        value = QString();
    return true;
}

// The next argument when it is a value rather than another option.
bool takeValue(const QStringList &arguments, int &i, QString &value)
{
    // Same rule as takeOption's separate value; on success `i` moves onto the value, so the
    // caller's loop skips it.
    if (i + 1 >= arguments.size() || arguments[i + 1].startsWith("--"))
        return false;
    value = arguments[++i];
    return true;
}

// Every refusal goes out through this; command and mayStart keep their defaults.
CommandLine usageError(const QString &error)
{
    CommandLine result;
    result.action = CommandLine::UsageError;
    result.error = error;
    return result;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    // Asking for help or the version wins over everything else on the line, mistakes
    // included, and is answered before the program does anything.
    for (int i = 1; i < arguments.size(); ++i) {
        // Starts at 1, so argument 0 (the program's path) never counts. A --help that stands where
        // another option's value would be, as in "--mode --help", still wins.
        CommandLine result;
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            result.action = CommandLine::Help;
            return result;
        }
        if (arguments[i] == "--version") {
            result.action = CommandLine::Version;
            return result;
        }
    }

    // Each command option appends its own spelling, so a repeat counts too: "--status --status"
    // leaves two entries and is refused as "one command at a time: --status, --status". The last
    // command read sets command.kind.
    QStringList commands;
    ScriptCommand command;
    bool typeGiven = false;
    bool jsonGiven = false;
    bool nameGiven = false;
    bool noStartGiven = false;
    for (int i = 1; i < arguments.size(); ++i) {
        QString value;
        if (takeOption(arguments, i, "--status", false, value)) {
            commands << "--status";
            command.kind = ScriptCommand::Status;
        } else if (takeOption(arguments, i, "--list-modes", false, value)) {
            commands << "--list-modes";
            command.kind = ScriptCommand::ListModes;
        } else if (takeOption(arguments, i, "--json", false, value)) {
            jsonGiven = true;
        } else if (takeOption(arguments, i, "--no-start", false, value)) {
            noStartGiven = true;
        } else if (takeOption(arguments, i, "--mode", true, value)) {
            commands << "--mode";
            command.kind = ScriptCommand::Mode;
            // A missing value (null) and one of only blanks are both refused; the name is kept as
            // given, untrimmed.
            if (value.trimmed().isEmpty())
                return usageError("--mode needs the name of a mode");
            command.modeName = value;
        } else if (takeOption(arguments, i, "--import", true, value)) {
            commands << "--import";
            command.kind = ScriptCommand::Import;
            // isEmpty covers both the null of a missing value and the empty value of "--import=".
            if (value.isEmpty())
                return usageError("--import needs an equaliser file");
            command.file = value;
        } else if (takeOption(arguments, i, "--name", true, value)) {
            nameGiven = true;
            if (value.trimmed().isEmpty())
                return usageError("--name needs a name");
            // The length is counted in QString characters (UTF-16 code units), against the limit
            // the equaliser file code sets.
            if (value.size() > eqfile::kMaxNameLength)
                return usageError(QString("--name takes at most %1 characters").arg(eqfile::kMaxNameLength));
            if (value.contains('\n') || value.contains('\r'))
                return usageError("--name takes a name of one line");
            command.modeName = value;
        } else if (takeOption(arguments, i, "--export", true, value)) {
            commands << "--export";
            command.kind = ScriptCommand::Export;
            // Two values: the mode, then the file ("-" for standard output).
            if (value.trimmed().isEmpty() || i + 1 >= arguments.size() || arguments[i + 1].startsWith("--") ||
                arguments[i + 1].isEmpty())
                return usageError("--export needs a mode and a file (- for standard output)");
            // For "--export Music -", takeOption took "Music" and moved i onto it, the check above
            // saw "-" as the next argument, and this takes "-" as the file, leaving i on it.
            command.modeName = value;
            command.file = arguments[++i];
        } else if (takeOption(arguments, i, "--type", true, value)) {
            // Exact, case-sensitive match.
            if (value != "stereo" && value != "surround")
                return usageError("--type takes stereo or surround");
            typeGiven = true;
            command.modeType = value;
        } else if (takeOption(arguments, i, "--reapply", false, value)) {
            commands << "--reapply";
            command.kind = ScriptCommand::Reapply;
        } else if (takeOption(arguments, i, "--app-mode", true, value)) {
            commands << "--app-mode";
            // The sub-command is the option's value ("--app-mode add" or "--app-mode=add"), and
            // its operands follow as plain arguments through takeValue. For example, "--app-mode
            // add game Music" gives program "game" and modeName "Music".
            if (value == "list") {
                command.kind = ScriptCommand::AppModeList;
            } else if (value == "remove") {
                command.kind = ScriptCommand::AppModeRemove;
                if (!takeValue(arguments, i, command.program) || command.program.trimmed().isEmpty())
                    return usageError("--app-mode remove needs the name of a program");
            } else if (value == "add") {
                command.kind = ScriptCommand::AppModeAdd;
                if (!takeValue(arguments, i, command.program) || command.program.trimmed().isEmpty() ||
                    !takeValue(arguments, i, command.modeName) || command.modeName.trimmed().isEmpty())
                    return usageError("--app-mode add needs the name of a program and of a mode");
            } else {
                return usageError("--app-mode takes add, remove or list");
            }
            // A tab separates the program from the mode on the way to the running program.
            if (command.program.contains('\t') || command.modeName.contains('\t'))
                return usageError("--app-mode: names cannot hold a tab");
        } else if (takeOption(arguments, i, "--mic", true, value)) {
            commands << "--mic";
            command.kind = ScriptCommand::Mic;
            if (value != "on" && value != "off")
                return usageError("--mic takes on or off");
            // "on" gives true and "off" gives false; anything else was refused above.
            command.micOn = value == "on";
        }
        // Anything else is not ours and is ignored.
    }

    const QString typeGoesWith = "--type goes with --mode, --import, --export or --app-mode add";
    // Checked before the modifier rules, so "--status --mode x --json" reports the two commands,
    // not the misplaced flag.
    if (commands.size() > 1)
        return usageError(QString("one command at a time: %1").arg(commands.join(", ")));
    // Without a command, every modifier is a mistake. Only a line of nothing but unknown
    // arguments, such as "-autorun", reaches the default Run.
    if (commands.isEmpty()) {
        if (typeGiven)
            return usageError(typeGoesWith);
        if (nameGiven)
            return usageError("--name goes with --import");
        if (jsonGiven)
            return usageError("--json goes with --status or --list-modes");
        if (noStartGiven)
            return usageError("--no-start goes with a command");
        return CommandLine{};
    }
    // --type fits only the commands that name a mode of a type; --app-mode remove and list take
    // none.
    if (typeGiven && command.kind != ScriptCommand::Mode && command.kind != ScriptCommand::Import &&
        command.kind != ScriptCommand::Export && command.kind != ScriptCommand::AppModeAdd)
        return usageError(typeGoesWith);
    if (nameGiven && command.kind != ScriptCommand::Import)
        return usageError("--name goes with --import");
    // --app-mode list takes --json as well.
    if (jsonGiven && command.kind != ScriptCommand::Status && command.kind != ScriptCommand::ListModes &&
        command.kind != ScriptCommand::AppModeList)
        return usageError("--json goes with --status or --list-modes");
    // Set before the request line is built for the length check below.
    command.json = jsonGiven;
    // No mode has a name this long (a custom mode's is at most 20 characters), and the
    // request would not fit the protocol's line.
    if (scriptprotocol::requestLine(command).size() >= scriptprotocol::kMaxLineBytes)
        return usageError(
            QString("--mode: a name of %1 characters is no mode's name").arg(command.modeName.size()));
    // Reached only with exactly one command and only modifiers that fit it.
    CommandLine result;
    result.action = CommandLine::Command;
    result.command = command;
    // Only --no-start keeps the client from starting the program.
    result.mayStart = !noStartGiven;
    return result;
}

QString usageText()
{
    // Ends with a newline; runToneTuningTool writes it to standard output unchanged.
    return QStringLiteral(
        "Usage: ToneTuningTool [-autorun]\n"
        "       ToneTuningTool COMMAND\n"
        "\n"
        "Sound presets, equaliser and speaker test for a USB gaming headset. Without a\n"
        "command the program starts (only one copy runs; a second start brings it forward).\n"
        "\n"
        "Options:\n"
        "  -autorun                   start hidden in the tray, as the log-on start does\n"
        "  -h, --help                 show this text and exit\n"
        "  --version                  show the version and exit\n"
        "\n"
        "Commands, carried out by the running program (started hidden if none runs):\n"
        "  --status [--json]          headset, sound type, applied mode, bands, microphone\n"
        "  --list-modes [--json]      the presets and custom modes of the headset\n"
        "  --mode NAME [--type stereo|surround]\n"
        "                             apply a preset or custom mode, as its button does\n"
        "  --mic on|off               switch the microphone's noise cancellation\n"
        "  --import FILE [--name NAME] [--type stereo|surround]\n"
        "                             add an Equalizer APO or AutoEq file as a custom mode\n"
        "                             and apply it (name: the file's; type: the tab's)\n"
        "  --export MODE FILE [--type stereo|surround]\n"
        "                             write a mode as an Equalizer APO file (- for stdout)\n"
        "  --no-start                 with a command: fail instead of starting the program\n"
        "  --reapply                  send the headset its mode and microphone switch again\n"
        "                             (when it lost them: a KVM switch, a powered hub)\n"
        "  --app-mode add PROGRAM MODE [--type stereo|surround]\n"
        "                             apply MODE while PROGRAM plays sound\n"
        "  --app-mode remove PROGRAM  forget the mode of PROGRAM\n"
        "  --app-mode list [--json]   the programs with a mode of their own\n"
        "\n"
        "Exit status: 0 done, 1 refused (unknown mode, no 7.1 on this headset, a file that is\n"
        "not an equaliser file, busy, ...), 2 wrong command line, 3 no headset connected, 4 the\n"
        "program could not be reached or started within 30 s, or gave no answer within 15 s.\n");
}

QString versionText()
{
    // The string literals are joined at compile time, so the version needs no formatting at run
    // time.
    return QStringLiteral("ToneTuningTool " TTT_VERSION "\n");
}
