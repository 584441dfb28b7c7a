#include "app/scriptexecutor.h"

#include "app/scriptanswers.h"
#include "app/scriptprotocol.h"

namespace
{

QByteArray withOutput(const QStringList &lines)
{
    QByteArray answer;
    for (const QString &line : lines)
        answer += scriptprotocol::outputLine(line);
    return answer + scriptprotocol::okLine();
}

const QString kNoHeadsetMessage = "no headset connected";
const QString kWaitingMessage = "the program waits for an answer to its message box; answer it first";

} // namespace

QByteArray executeCommand(const ScriptCommand &command, HeadsetControl &control)
{
    using namespace scriptprotocol;
    const HeadsetStatus status = control.status();
    if (command.kind == ScriptCommand::Status)
        return withOutput(formatStatus(status, command.json));
    // The rules are the settings file's, with or without a headset.
    if (command.kind == ScriptCommand::AppModeList)
        return withOutput(formatAppModeRules(control.appModeRules(), status.automaticFor, command.json));
    if (command.kind == ScriptCommand::AppModeRemove) {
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
        const ModeLookup lookup = lookUpMode(control.modes(), command.modeName, command.modeType);
        if (!lookup.found)
            return errorLine(lookup.errorCode, lookup.message);
        // A click now would run inside the box's own loop, behind the user's back.
        if (control.waitingForUser())
            return errorLine(kBusy, kWaitingMessage);
        control.applyMode(lookup.mode);
        return withOutput({QString("mode: %1 (%2 %3)").arg(lookup.mode.name, lookup.mode.type, lookup.mode.kind)});
    }
    case ScriptCommand::Mic:
        if (control.waitingForUser())
            return errorLine(kBusy, kWaitingMessage);
        control.setMic(command.micOn);
        return withOutput({QString("mic: %1").arg(command.micOn ? "on" : "off")});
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
    case ScriptCommand::Status:
    case ScriptCommand::AppModeList:
    case ScriptCommand::AppModeRemove:
        break;
    }
    return errorLine(kUnknownCommand, "unknown command");
}
