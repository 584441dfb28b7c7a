#pragma once

// Which mode the headset plays while programs with a rule play sound: the decision alone,
// fed with stream events and a user's own choices, telling a target what to apply. No
// sound server and no window here, so a table of event sequences covers it whole.
//
//   - A program sounds while one of its counted streams plays, or was playing and has been
//     paused (corked) for less than the grace time (10 s).
//   - The program that started sounding last wins; when it stops, the one before it that
//     still sounds comes back, and with none left the user's own mode.
//   - A rule whose mode the headset lacks is skipped (with a trace) as if it had none.
//   - The user choosing a mode while an automatic one is on ends the automatic one: the
//     programs sounding then are left alone until they stop.

#include "profiles/appmoderules.h"
#include "session/soundstreams.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <map>
#include <vector>

class AppModeTarget
{
  public:
    virtual ~AppModeTarget() = default;
    // Applies the rule's mode as a click on its button would, without making it the
    // user's. Returns why it cannot (the headset lacks the mode, no headset); empty when applied.
    virtual QString applyRuleMode(const AppModeRule &rule) = 0;
    // Applies the user's own mode again as a click would.
    virtual void restoreUserMode() = 0;
};

class AppModePolicy : public QObject
{
    Q_OBJECT

  public:
    static constexpr int kCorkedGraceMs = 10000;

    explicit AppModePolicy(AppModeTarget &target, int corkedGraceMs = kCorkedGraceMs,
                           QObject *parent = nullptr);

    void setRules(const std::vector<AppModeRule> &rules);

    void streamChanged(const SoundStream &stream);
    void streamRemoved(quint32 index);
    // Every stream is gone with the server.
    void serverLost();
    // The user chose a mode (a click, --mode) himself.
    void userChoseMode();

    // The program (as its rule names it) whose mode is on; empty while the user's is.
    QString automaticProgram() const { return m_active.program; }

  private:
    struct Stream {
        SoundStream reported;
        bool playedOnce = false; // a stream created paused has not started to sound
        QElapsedTimer corkedFor; // valid while corked after playing
    };

    // The rule a stream belongs to; nullptr when none.
    const AppModeRule *ruleOf(const SoundStream &stream) const;
    bool sounds(const Stream &stream) const;
    void evaluate();
    void armCorkTimer();

    AppModeTarget &m_target;
    const int m_corkedGraceMs;
    std::vector<AppModeRule> m_rules;
    std::map<quint32, Stream> m_streams;
    // Sounding programs in the order they started (lower case), the latest last.
    std::vector<QString> m_stack;
    // Sounding programs that are not followed until they stop: the user overruled them, or
    // their rule was skipped.
    QSet<QString> m_leftAlone;
    AppModeRule m_active; // program empty: none
    QTimer m_corkTimer{this};
};
