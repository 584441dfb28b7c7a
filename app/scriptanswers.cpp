/*
 * Turns headset status, mode lists and app-mode rules into output lines, either as indented JSON
 * cut into lines or as plain "key: value" text, and resolves a typed mode name to one entry of a
 * ModeList. The formatters share jsonLines so that JSON comes back line by line, like the text
 * form. lookUpMode collects exact and case-folded matches, then reports an unknown, ambiguous or
 * unsupported surround mode with scriptprotocol's error codes, or else copies the one match.
 * Nothing here keeps state.
 */
#include "app/scriptanswers.h"
#include "app/scriptprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

QStringList jsonLines(const QJsonObject &object)
{
    // Indented JSON ends with a newline, so the split leaves an empty last element; dropping it
    // keeps a blank line out of the output.
    QStringList lines = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)).split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QJsonValue textOrNull(const QString &text)
{
    // An empty text becomes JSON null rather than "", so a missing value reads as absent.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString bandsText(const std::vector<int> &bands)
{
    QStringList words;
    for (int gain : bands)
        words << QString::number(gain);
    // Gains are joined by single spaces, e.g. {3, -2, 0} gives "3 -2 0"; the client's export
    // splits a "bands: " line on spaces to get them back.
    return words.join(' ');
}

QString typesText(const QStringList &types)
{
    return types.join(" and ");
}

} // namespace

QStringList formatStatus(const HeadsetStatus &status, bool json)
{
    if (json) {
        QJsonObject object{{"connected", status.connected}};
        // With no headset connected, these device fields are null whatever the status struct still
        // holds.
        object.insert("identity", status.connected ? textOrNull(status.identity) : QJsonValue());
        object.insert("vendorId", status.connected ? textOrNull(status.vendorId) : QJsonValue());
        object.insert("productId", status.connected ? textOrNull(status.productId) : QJsonValue());
        object.insert("model", status.connected ? QJsonValue(status.model) : QJsonValue());
        object.insert("surroundSupported", status.connected ? QJsonValue(status.surroundSupported) : QJsonValue());
        object.insert("tab", status.tab);
        if (status.hasMode) {
            object.insert("mode", QJsonObject{{"name", status.modeName},
                                              {"type", status.modeType},
                                              {"kind", status.modeKind}});
            QJsonArray bands;
            for (int gain : status.bands)
                bands.append(gain);
            object.insert("bands", bands);
        } else {
            object.insert("mode", QJsonValue());
            object.insert("bands", QJsonValue());
        }
        object.insert("mic", status.micOn);
        // The key appears only while an app mode is on; the text form also shows it only when a
        // mode is present.
        if (!status.automaticFor.isEmpty())
            object.insert("appModeFor", status.automaticFor);
        return jsonLines(object);
    }

    QStringList lines;
    if (status.connected) {
        lines << "headset: connected";
        lines << "identity: " + (status.identity.isEmpty() ? QString("unknown") : status.identity);
        lines << QString("usb id: %1:%2").arg(status.vendorId, status.productId);
        lines << QString("model: %1").arg(status.model);
        lines << QString("7.1 surround: %1").arg(status.surroundSupported ? "supported" : "not supported");
    } else {
        lines << "headset: none";
    }
    lines << "tab: " + status.tab;
    if (status.hasMode) {
        lines << QString("mode: %1 (%2 %3)").arg(status.modeName, status.modeType, status.modeKind);
        lines << "bands: " + bandsText(status.bands);
        if (!status.automaticFor.isEmpty())
            lines << QString("app mode: on while %1 plays").arg(status.automaticFor);
    } else {
        lines << "mode: none";
    }
    lines << QString("mic: %1").arg(status.micOn ? "on" : "off");
    return lines;
}

QStringList formatModeList(const ModeList &list, bool json)
{
    // This order fixes the output order: stereo first, then surround, in both forms.
    const QString types[] = {scriptnames::kStereo, scriptnames::kSurround};
    if (json) {
        QJsonObject object{{"surroundSupported", list.surroundSupported}};
        for (const QString &type : types) {
            QJsonArray modes;
            for (const ModeEntry &mode : list.modes)
                if (mode.type == type)
                    modes.append(QJsonObject{{"name", mode.name}, {"kind", mode.kind}, {"applied", mode.applied}});
            // Each type key is always present, with an empty array when no mode has that type.
            object.insert(type, modes);
        }
        return jsonLines(object);
    }

    QStringList lines;
    for (const QString &type : types) {
        // A surround list the headset refuses is still printed, under a header that says so.
        const bool refused = type == scriptnames::kSurround && !list.surroundSupported;
        lines << type + (refused ? " (not supported by this headset):" : ":");
        for (const ModeEntry &mode : list.modes)
            if (mode.type == type)
                lines << QString("%1 %2 %3").arg(mode.applied ? "*" : " ", mode.name.leftJustified(20), mode.kind);
    }
    return lines;
}

QStringList formatAppModeRules(const std::vector<AppModeRule> &rules, const QString &automaticFor, bool json)
{
    const auto typeOf = [](const AppModeRule &rule) {
        // Only type 1 counts as stereo; every other value is shown as surround.
        return rule.type == 1 ? scriptnames::kStereo : scriptnames::kSurround;
    };
    if (json) {
        QJsonArray array;
        for (const AppModeRule &rule : rules)
            array.append(QJsonObject{{"program", rule.program}, {"name", rule.name}, {"type", typeOf(rule)}});
        return jsonLines(QJsonObject{{"appModes", array}, {"appModeFor", textOrNull(automaticFor)}});
    }
    if (rules.empty())
        return {"no app modes"};
    QStringList lines;
    for (const AppModeRule &rule : rules) {
        // A rule is marked only when an app mode is on and its program matches; each matching rule
        // is marked.
        const bool on = !automaticFor.isEmpty() && sameProgram(rule.program, automaticFor);
        lines << QString("%1 %2: %3 (%4)").arg(on ? "*" : " ", rule.program, rule.name, typeOf(rule));
    }
    return lines;
}

ModeLookup lookUpMode(const ModeList &list, const QString &name, const QString &type)
{
    std::vector<const ModeEntry *> exact;
    std::vector<const ModeEntry *> folded;
    for (const ModeEntry &mode : list.modes) {
        if (!type.isEmpty() && mode.type != type)
            continue;
        // An empty alias never matches, so an empty name cannot pick a mode through a missing
        // alias.
        if (mode.name == name || (!mode.alias.isEmpty() && mode.alias == name))
            exact.push_back(&mode);
        else if (mode.name.compare(name, Qt::CaseInsensitive) == 0 ||
                 (!mode.alias.isEmpty() && mode.alias.compare(name, Qt::CaseInsensitive) == 0))
            folded.push_back(&mode);
    }
    // Any exact match hides all folded ones: "bass" picks a mode named "bass" even when "Bass"
    // also exists, but with only "Bass" and "BASS" both fold and the name is ambiguous.
    const std::vector<const ModeEntry *> &matches = exact.empty() ? folded : exact;

    ModeLookup lookup;
    if (matches.empty()) {
        lookup.errorCode = scriptprotocol::kUnknownMode;
        lookup.message = type.isEmpty() ? QString("no mode \"%1\" on this headset").arg(name)
                                        : QString("no %1 mode \"%2\" on this headset").arg(type, name);
        return lookup;
    }
    if (matches.size() > 1) {
        QStringList kinds;
        QStringList typesSeen;
        for (const ModeEntry *mode : matches) {
            kinds << QString("a %1 %2").arg(mode->type, mode->kind == scriptnames::kCustom ? "custom mode" : "preset");
            if (!typesSeen.contains(mode->type))
                typesSeen << mode->type;
        }
        lookup.errorCode = scriptprotocol::kAmbiguousMode;
        lookup.message = QString("\"%1\" is %2").arg(name, typesText(kinds));
        // Matches of different types can be told apart by --type; matches of one type need one
        // custom mode renamed.
        lookup.message += typesSeen.size() > 1 ? QString(": add --type stereo or --type surround")
                                               : QString(": give the custom mode another name");
        return lookup;
    }
    // Support is checked only after one mode is found, so an ambiguous name reports ambiguity
    // first.
    if (matches.front()->type == scriptnames::kSurround && !list.surroundSupported) {
        lookup.errorCode = scriptprotocol::kNotSupported;
        lookup.message = QString("this headset does not support 7.1 surround (\"%1\" is a surround mode)")
                             .arg(matches.front()->name);
        return lookup;
    }
    lookup.found = true;
    lookup.mode = *matches.front();
    return lookup;
}
