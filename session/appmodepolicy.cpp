/*
 * Decides from stream reports which program's rule mode the headset plays, and tells the
 * AppModeTarget to apply it or to restore the user's mode. Each entry point updates the stream
 * map, the rule list or the stack, and most then call evaluate. evaluate recomputes the sounding
 * programs, prunes and extends the stack of followed programs, and applies the mode of the latest
 * one the target accepts. A single-shot timer re-runs evaluate when a paused stream's grace runs
 * out, since no stream event marks that moment.
 */
#include "session/appmodepolicy.h"

#include <QDebug>

#include <algorithm>

namespace
{

// Stack and left-alone entries are compared by this lower-case key, so "VLC" and "vlc" count as
// one program.
QString keyOf(const QString &program)
{
    return program.toLower();
}

bool sameRule(const AppModeRule &a, const AppModeRule &b)
{
    return sameProgram(a.program, b.program) && a.name == b.name && a.type == b.type;
}

const char *typeText(int type)
{
    return type == 1 ? "stereo" : "surround";
}

} // namespace

AppModePolicy::AppModePolicy(AppModeTarget &target, int corkedGraceMs, QObject *parent)
    : QObject(parent), m_target(target), m_corkedGraceMs(corkedGraceMs)
{
    m_corkTimer.setSingleShot(true);
    connect(&m_corkTimer, &QTimer::timeout, this, &AppModePolicy::evaluate);
}

void AppModePolicy::setRules(const std::vector<AppModeRule> &rules)
{
    m_rules = rules;
    evaluate();
}

void AppModePolicy::streamChanged(const SoundStream &reported)
{
    // operator[] creates the entry for an index not seen before, with playedOnce false and an
    // invalid timer.
    Stream &stream = m_streams[reported.index];
    stream.reported = reported;
    // The grace clock starts only on the first corked report after playing; later corked reports
    // leave it running, and playing again resets it.
    if (!reported.corked) {
        stream.playedOnce = true;
        stream.corkedFor.invalidate();
    } else if (stream.playedOnce && !stream.corkedFor.isValid()) {
        stream.corkedFor.start();
    }
    evaluate();
}

void AppModePolicy::streamRemoved(quint32 index)
{
    // An unknown index changes nothing, so it needs no evaluation.
    if (m_streams.erase(index))
        evaluate();
}

void AppModePolicy::serverLost()
{
    m_streams.clear();
    evaluate();
}

void AppModePolicy::userChoseMode()
{
    if (m_active.program.isEmpty())
        return;
    qDebug().noquote() << "App modes: the user chose a mode while" << m_active.program
                       << "played; it stays when the program ends";
    // The programs sounding now are left alone until they stop, so evaluate neither applies their
    // rules again nor restores the user's mode when they end.
    for (const QString &program : m_stack)
        m_leftAlone.insert(program);
    m_stack.clear();
    m_active = AppModeRule();
}

const AppModeRule *AppModePolicy::ruleOf(const SoundStream &stream) const
{
    // The binary names a program best; the application's name is for those that have no
    // binary (a sandboxed or remote one) or a binary no rule names.
    for (const QString *name : {&stream.binary, &stream.name}) {
        if (name->isEmpty())
            continue;
        // When several rules name the same program, the first in list order wins.
        for (const AppModeRule &rule : m_rules)
            if (sameProgram(rule.program, *name))
                return &rule;
    }
    return nullptr;
}

bool AppModePolicy::sounds(const Stream &stream) const
{
    if (!stream.reported.counts || !stream.playedOnce)
        return false;
    // With a 10000 ms grace, a stream corked 9999 ms ago still sounds; at 10000 ms it no longer
    // does.
    return !stream.reported.corked || stream.corkedFor.elapsed() < m_corkedGraceMs;
}

void AppModePolicy::evaluate()
{
    // The programs sounding now, in the order their streams were created.
    std::vector<QString> sounding;
    for (const auto &entry : m_streams) {
        const AppModeRule *rule = ruleOf(entry.second.reported);
        if (rule && sounds(entry.second)) {
            const QString key = keyOf(rule->program);
            // Two streams of one program yield one entry.
            if (std::find(sounding.begin(), sounding.end(), key) == sounding.end())
                sounding.push_back(key);
        }
    }
    const auto stopped = [&](const QString &key) {
        return std::find(sounding.begin(), sounding.end(), key) == sounding.end();
    };
    // A program that stopped leaves both the stack and the left-alone set, so when it sounds again
    // it is pushed anew as the latest.
    m_stack.erase(std::remove_if(m_stack.begin(), m_stack.end(), stopped), m_stack.end());
    for (auto it = m_leftAlone.begin(); it != m_leftAlone.end();)
        it = stopped(*it) ? m_leftAlone.erase(it) : std::next(it);
    for (const QString &key : sounding)
        if (!m_leftAlone.contains(key) && std::find(m_stack.begin(), m_stack.end(), key) == m_stack.end())
            m_stack.push_back(key);

    // The latest program whose mode the headset can play wins.
    while (!m_stack.empty()) {
        const QString key = m_stack.back();
        const auto rule = std::find_if(m_rules.begin(), m_rules.end(),
                                       [&](const AppModeRule &r) { return keyOf(r.program) == key; });
        // The rule already applied is not applied again, so a repeated evaluation does not click
        // the mode anew.
        if (!m_active.program.isEmpty() && sameRule(m_active, *rule))
            break;
        const QString refusal = m_target.applyRuleMode(*rule);
        if (refusal.isEmpty()) {
            qDebug().noquote() << QString("App modes: \"%1\" (%2) while %3 plays")
                                      .arg(rule->name, typeText(rule->type), rule->program);
            m_active = *rule;
            break;
        }
        qDebug().noquote() << QString("App modes: rule of %1 skipped: %2").arg(rule->program, refusal);
        // A refused program is left alone until it stops, and the loop falls back to the one below
        // it on the stack.
        m_leftAlone.insert(key);
        m_stack.pop_back();
    }
    // The user's mode is restored only when an automatic mode was on; with none applied, the
    // user's choice stands.
    if (m_stack.empty() && !m_active.program.isEmpty()) {
        qDebug().noquote() << "App modes:" << m_active.program << "stopped; the user's mode again";
        m_active = AppModeRule();
        m_target.restoreUserMode();
    }
    armCorkTimer();
}

void AppModePolicy::armCorkTimer()
{
    // One timer for the paused stream whose grace ends first; none while nothing is paused,
    // so nothing wakes while no stream changes.
    qint64 next = -1;
    for (const auto &entry : m_streams) {
        const Stream &stream = entry.second;
        if (!stream.corkedFor.isValid() || !sounds(stream) || !ruleOf(stream.reported))
            continue;
        // The extra millisecond makes the timeout land once elapsed has reached the grace, so
        // sounds then returns false: elapsed 9500 of 10000 gives a 501 ms timer.
        const qint64 left = std::max<qint64>(0, m_corkedGraceMs - stream.corkedFor.elapsed());
        next = next < 0 ? left : std::min(next, left);
    }
    if (next < 0)
        m_corkTimer.stop();
    else
        m_corkTimer.start(int(next) + 1);
}
