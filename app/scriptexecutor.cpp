/*
 * Runs one parsed command against the headset control and builds the whole answer the client
 * receives: zero or more output lines, an optional save warning, then "ok", or a single error
 * line. The status is read once up front. Commands that only touch the settings file are answered
 * before the connection check, so they work without a headset; every other command first needs a
 * connected headset. Commands that would change the headset also refuse while the program waits
 * for an answer to its message box.
 */
#include "app/scriptexecutor.h"

#include "app/scriptanswers.h"
#include "app/scriptprotocol.h"

namespace
{

// The output lines, a warning when the settings file could not be saved (on the
// client's standard error: the command did what it said, but not for good), then "ok".
QByteArray withOutput(const QStringList &lines, const HeadsetStatus &status, const QString &unsaved)
{
    // Order matters to the client: output lines first, then the warning, and the status line last,
    // since the server hangs up after it.
    QByteArray answer;
    for (const QString &line : lines)
        answer += scriptprotocol::outputLine(line);
    // Only this flag decides on the warning; `unsaved` says what was lost, and the file name comes
    // from the same status.
    if (status.settingsSaveFailed)
        answer +=
            scriptprotocol::warningLine(QString("%1: saving %2 failed").arg(unsaved, status.settingsFile));
    return answer + scriptprotocol::okLine();
}

// For answers that carry no save warning: a default-constructed status and no text.
QByteArray withOutput(const QStringList &lines)
{
    return withOutput(lines, HeadsetStatus(), QString());
}

const QString kNoHeadsetMessage = "no headset connected";
const QString kWaitingMessage = "the program waits for an answer to its message box; answer it first";
// A sixth custom mode of one type is refused before anything is sent to the headset.
const int kMaxCustomModes = 5;

// For example {3, -2, 0} gives "bands: 3 -2 0"; an empty vector gives "bands: ".
QString bandsLine(const std::vector<int> &bands)
{
    QStringList words;
    for (const int gain : bands)
        words << QString::number(gain);
    return "bands: " + words.join(' ');
}

// An equaliser file's gains as a new custom mode: refused before anything is stored or
// sent when the type cannot take it.
QByteArray importMode(const ScriptCommand &command, const HeadsetStatus &status, HeadsetControl &control)
{
    using namespace scriptprotocol;
    // An empty type means whichever tab is shown, so a shown microphone tab gives a type that is
    // neither stereo nor surround and fails the next check.
    const QString type = command.modeType.isEmpty() ? status.tab : command.modeType;
    if (type != scriptnames::kStereo && type != scriptnames::kSurround)
        return errorLine(kBadRequest, "the microphone tab is shown: name the sound type with --type stereo or "
                                      "--type surround");
    if (type == scriptnames::kSurround && !status.surroundSupported)
        return errorLine(kNotSupported, "this headset does not support 7.1 surround");
    // Counts only custom modes of the chosen type; presets and modes of the other type neither
    // count toward the limit nor clash by name.
    int customModes = 0;
    for (const ModeEntry &mode : control.modes().modes) {
        if (mode.type != type || mode.kind != scriptnames::kCustom)
            continue;
        ++customModes;
        // The name check is exact and case-sensitive, and it runs during the count, so a clashing
        // name is reported even when the type is also full.
        if (mode.name == command.modeName)
            return errorLine(kNameInUse, QString("a %1 custom mode \"%2\" exists already; choose another name")
                                             .arg(type, command.modeName));
    }
    // With four existing custom modes the import goes on; with five it stops here.
    if (customModes >= kMaxCustomModes)
        return errorLine(kTooManyModes, QString("there are %1 %2 custom modes already, as many as the headset keeps; "
                                                "delete one first")
                                            .arg(kMaxCustomModes)
                                            .arg(type));
    // Checked after every refusal that needs no headset action, so those errors are reported even
    // while the box is open.
    if (control.waitingForUser())
        return errorLine(kBusy, kWaitingMessage);
    if (!control.addCustomMode(type, command.modeName, command.bands))
        return errorLine(kNotSupported, "the headset's custom modes could not take the mode");
    return withOutput({QString("imported: %1 (%2 custom)").arg(command.modeName, type), bandsLine(command.bands)});
}

} // namespace

QByteArray executeCommand(const ScriptCommand &command, HeadsetControl &control)
{
    using namespace scriptprotocol;
    // One snapshot serves the checks and most answers; Mode alone reads the status again after
    // switching.
    const HeadsetStatus status = control.status();
    if (command.kind == ScriptCommand::Status)
        return withOutput(formatStatus(status, command.json), status, "the applied mode is not remembered");
    // The rules are the settings file's, with or without a headset.
    if (command.kind == ScriptCommand::AppModeList)
        return withOutput(formatAppModeRules(control.appModeRules(), status.automaticFor, command.json));
    if (command.kind == ScriptCommand::AppModeRemove) {
        // A false return means no rule exists for that program name.
        if (!control.removeAppModeRule(command.program))
            return errorLine(kUnknownProgram, QString("no app mode for \"%1\"").arg(command.program));
        return withOutput({QString("app mode removed: %1").arg(command.program)});
    }

    // Everything else is about the connected headset: its modes, its switches.
    if (!status.connected)
        return errorLine(kNoHeadset, kNoHeadsetMessage);

    switch (command.kind) {
    case ScriptCommand::ListModes:
        return withOutput(formatModeList(control.modes(), command.json));
    case ScriptCommand::Mode: {
        // The lookup decides unknown and ambiguous names and carries its own error code and
        // message.
        const ModeLookup lookup = lookUpMode(control.modes(), command.modeName, command.modeType);
        if (!lookup.found)
            return errorLine(lookup.errorCode, lookup.message);
        // A click now would run inside the box's own loop, behind the user's back.
        if (control.waitingForUser())
            return errorLine(kBusy, kWaitingMessage);
        control.applyMode(lookup.mode);
        return withOutput(
            {QString("mode: %1 (%2 %3)").arg(lookup.mode.name, lookup.mode.type, lookup.mode.kind)},
            control.status(), "the headset switched, but the choice could not be remembered");
    }
    case ScriptCommand::Mic:
        if (control.waitingForUser())
            return errorLine(kBusy, kWaitingMessage);
        control.setMic(command.micOn);
        return withOutput({QString("mic: %1").arg(command.micOn ? "on" : "off")});
    case ScriptCommand::Import:
        return importMode(command, status, control);
    case ScriptCommand::Export: {
        const ModeLookup lookup = lookUpMode(control.modes(), command.modeName, command.modeType);
        if (!lookup.found)
            return errorLine(lookup.errorCode, lookup.message);
        return withOutput({QString("mode: %1 (%2 %3)").arg(lookup.mode.name, lookup.mode.type, lookup.mode.kind),
                           bandsLine(control.modeBands(lookup.mode))});
    }
    case ScriptCommand::Reapply:
        // A false return is reported as no headset, although the connection was checked above.
        if (!control.reapply())
            return errorLine(kNoHeadset, kNoHeadsetMessage);
        // Describes the mode and mic from the snapshot taken before reapply; without a remembered
        // mode only the mic is named.
        return withOutput({status.hasMode ? QString("reapplied: %1 (%2 %3), mic %4")
                                                .arg(status.modeName, status.modeType, status.modeKind,
                                                     status.micOn ? "on" : "off")
                                          : QString("reapplied: mic %1").arg(status.micOn ? "on" : "off")});
    case ScriptCommand::AppModeAdd: {
        // Only a mode the headset has: a rule naming none would be skipped every time.
        const ModeLookup lookup = lookUpMode(control.modes(), command.modeName, command.modeType);
        if (!lookup.found)
            return errorLine(lookup.errorCode, lookup.message);
        control.setAppModeRule(AppModeRule{
            command.program, lookup.mode.name, lookup.mode.type == scriptnames::kStereo ? 1 : 0, {}});
        return withOutput({QString("app mode: %1 while %2 plays (%3 %4)")
                               .arg(lookup.mode.name, command.program, lookup.mode.type, lookup.mode.kind)});
    }
    // Already answered above; listed so every kind has a case, and they fall through to the
    // generic error.
    case ScriptCommand::Status:
    case ScriptCommand::AppModeList:
    case ScriptCommand::AppModeRemove:
        break;
    }
    return errorLine(kUnknownCommand, "unknown command");
}
