#pragma once

// The rules of the modes that follow programs: while a program plays sound, the headset
// plays the rule's mode. They live in the settings file under "appModes"; an older version
// of the program keeps that key as it keeps every key it does not know.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

struct AppModeRule {
    QString program;       // as the sound server names it: the process's binary or the application's name
    QString name;          // the mode's name as the window shows it
    int type = 0;          // ModeType of the mode: 0 surround, 1 stereo
    QJsonObject otherKeys; // keys of the settings file this program does not know
};

// Rules match program names whatever their letter case, as sound servers report names
// the way each program spells itself.
bool sameProgram(const QString &a, const QString &b);

// The rules of an "appModes" value. A rule without a program or a mode name, or with a
// type that is neither 0 nor 1, cannot be followed and is left out; `lossy` is then set,
// as saving what was read would drop it. A later rule of a program already named is left
// out the same way.
std::vector<AppModeRule> appModeRulesFromJson(const QJsonValue &value, bool &lossy);
QJsonArray appModeRulesToJson(const std::vector<AppModeRule> &rules);
