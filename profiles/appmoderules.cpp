/*
 * Reads and writes the "appModes" rules of the settings file. appModeRulesFromJson keeps only the
 * rules that can be followed and reports any it drops through `lossy`. appModeRulesToJson writes
 * the known keys over the ones kept aside, so keys this program does not know outlive a read and a
 * save.
 */
#include "profiles/appmoderules.h"

#include <initializer_list>

namespace
{

const std::initializer_list<const char *> kRuleKeys = {"name", "program", "type"};

} // namespace

bool sameProgram(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::vector<AppModeRule> appModeRulesFromJson(const QJsonValue &value, bool &lossy)
{
    std::vector<AppModeRule> rules;
    if (value.isUndefined())
        return rules;
    if (!value.isArray()) {
        lossy = true;
        return rules;
    }
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue program = object.value("program");
        const QJsonValue name = object.value("name");
        const QJsonValue type = object.value("type");
        // The type must be a JSON number exactly 0 or 1; a string "1" or a value of 1.5 makes the
        // rule unusable.
        const bool typeOk = type.isDouble() && (type.toDouble() == 0 || type.toDouble() == 1);
        // A non-object element reads as an empty object, so its program and name checks fail as
        // well.
        bool usable = element.isObject() && program.isString() && !program.toString().isEmpty() &&
                      name.isString() && !name.toString().isEmpty() && typeOk;
        // The first rule of a program wins; a later one that differs only in letter case is
        // dropped too.
        for (const AppModeRule &rule : rules)
            usable = usable && !sameProgram(rule.program, program.toString());
        if (!usable) {
            lossy = true;
            continue;
        }
        AppModeRule rule;
        rule.program = program.toString();
        rule.name = name.toString();
        rule.type = type.toInt();
        rule.otherKeys = object;
        for (const char *key : kRuleKeys)
            rule.otherKeys.remove(QLatin1String(key));
        rules.push_back(rule);
    }
    return rules;
}

QJsonArray appModeRulesToJson(const std::vector<AppModeRule> &rules)
{
    QJsonArray array;
    for (const AppModeRule &rule : rules) {
        QJsonObject object = rule.otherKeys;
        // The known keys are inserted after copying otherKeys, so they win over any same-named key
        // kept there.
        object.insert("program", rule.program);
        object.insert("name", rule.name);
        object.insert("type", rule.type);
        array.append(object);
    }
    return array;
}
