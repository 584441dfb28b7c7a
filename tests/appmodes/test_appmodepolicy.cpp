// The decision of which mode the headset plays while programs with rules play sound, fed
// with stream events as the sound server sends them. A row is a sequence of events and the
// applications the target saw, in order.
#include "common/testmain.h"

#include "session/appmodepolicy.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{

// A grace short enough for a test; the program's is 10 s.
const int kGraceMs = 150;

// Records every call the policy makes as text, in order, so a row can compare the whole sequence;
// a mode listed in `missing` is refused rather than applied.
class FakeTarget : public AppModeTarget
{
  public:
    QStringList calls;
    // Each name here makes applyRuleMode return an error message instead of applying, which is how
    // a row models a headset without that mode.
    QStringList missing; // mode names the headset lacks

    // Returns an empty string on success and a non-empty message on refusal; both outcomes are
    // logged, so a refusal shows up in the expected calls as "refused NAME".
    QString applyRuleMode(const AppModeRule &rule) override
    {
        if (missing.contains(rule.name)) {
            calls << "refused " + rule.name;
            return "no such mode";
        }
        calls << "apply " + rule.name;
        return QString();
    }
    void restoreUserMode() override { calls << "user"; }
};

// Turns each "program mode type" text into a rule: "player Jazz 1" gives program "player", mode
// name "Jazz" and type 1. Each text needs at least three space-separated words, because words[1]
// and words[2] are indexed directly.
std::vector<AppModeRule> rulesOf(const QStringList &texts)
{
    std::vector<AppModeRule> rules;
    for (const QString &text : texts) {
        const QStringList words = text.split(' ');
        rules.push_back(AppModeRule{words[0], words[1], words[2].toInt(), {}});
    }
    return rules;
}

} // namespace

class AppModePolicyTest : public QObject
{
    Q_OBJECT

  private slots:
    void followsStreams_data();
    void followsStreams();
    void noTimerWhileNothingIsPaused();
};

// Each row gives the rules, the modes the fake headset lacks, the stream steps, the exact calls
// the target must see, and the program whose mode is on at the end (empty when none).
void AppModePolicyTest::followsStreams_data()
{
    QTest::addColumn<QStringList>("rules");   // "program mode type"
    QTest::addColumn<QStringList>("missing"); // modes the headset lacks
    // play I BINARY | playname I NAME | playboth I BINARY NAME | elsewhere I BINARY |
    // paused I BINARY (created paused) | cork I | uncork I | end I | lost | user |
    // unrule PROGRAM | wait N (until the target has seen N calls)
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("automatic"); // the program whose mode is on at the end

    // Shared by most rows: game maps to FPS (type 0) and player to Jazz (type 1).
    const QStringList two{"game FPS 0", "player Jazz 1"};
    QTest::newRow("a rule's program plays and ends")
        << QStringList{"game FPS 0"} << QStringList() << QStringList{"play 1 game", "end 1"}
        << QStringList{"apply FPS", "user"} << "";
    QTest::newRow("another program plays") << QStringList{"game FPS 0"} << QStringList()
                                           << QStringList{"play 1 firefox", "end 1"} << QStringList() << "";
    QTest::newRow("matched by the application's name without a binary")
        << QStringList{"Spotify Pop 1"} << QStringList() << QStringList{"playname 4 Spotify"}
        << QStringList{"apply Pop"} << "Spotify";
    QTest::newRow("the binary wins over the application's name")
        << QStringList{"Firefox Pop 1", "game FPS 0"} << QStringList()
        << QStringList{"playboth 1 game Firefox"} << QStringList{"apply FPS"} << "game";
    QTest::newRow("the name counts when no rule names the binary")
        << QStringList{"Firefox Pop 1"} << QStringList() << QStringList{"playboth 1 firefox-esr Firefox"}
        << QStringList{"apply Pop"} << "Firefox";
    QTest::newRow("letter case does not matter")
        << QStringList{"HL2_Linux FPS 0"} << QStringList() << QStringList{"play 1 hl2_linux"}
        << QStringList{"apply FPS"} << "HL2_Linux";
    QTest::newRow("no partial names") << QStringList{"game FPS 0"} << QStringList()
                                      << QStringList{"play 1 game2", "play 2 gam"} << QStringList() << "";
    QTest::newRow("two streams of one program, the mode stays until the last ends")
        << QStringList{"game FPS 0"} << QStringList()
        << QStringList{"play 1 game", "play 2 game", "end 1", "end 2"} << QStringList{"apply FPS", "user"}
        << "";
    QTest::newRow("two rule programs overlap, the earlier comes back")
        << two << QStringList() << QStringList{"play 1 game", "play 2 player", "end 2", "end 1"}
        << QStringList{"apply FPS", "apply Jazz", "apply FPS", "user"} << "";
    QTest::newRow("the earlier of two ends first, the latest stays")
        << two << QStringList() << QStringList{"play 1 game", "play 2 player", "end 1", "end 2"}
        << QStringList{"apply FPS", "apply Jazz", "user"} << "";
    QTest::newRow("the user chooses during an automatic mode, his choice stays")
        << two << QStringList() << QStringList{"play 1 game", "user", "end 1"} << QStringList{"apply FPS"}
        << "";
    QTest::newRow("after the user's choice a program that starts still switches")
        << two << QStringList() << QStringList{"play 1 game", "user", "play 2 player", "end 2", "end 1"}
        << QStringList{"apply FPS", "apply Jazz", "user"} << "";
    QTest::newRow("a user's choice without an automatic mode changes nothing")
        << two << QStringList() << QStringList{"user", "play 1 game", "end 1"}
        << QStringList{"apply FPS", "user"} << "";
    QTest::newRow("paused briefly, the mode stays")
        << two << QStringList() << QStringList{"play 1 game", "cork 1", "uncork 1", "end 1"}
        << QStringList{"apply FPS", "user"} << "";
    // After "cork 1" the 150 ms grace runs out and the policy restores the user's mode, so the
    // second call is "user"; "wait 2" blocks until then, and "uncork 1" applies FPS again.
    QTest::newRow("paused past the grace, the user's mode back; playing again, the rule's")
        << two << QStringList() << QStringList{"play 1 game", "cork 1", "wait 2", "uncork 1"}
        << QStringList{"apply FPS", "user", "apply FPS"} << "game";
    // Once player is corked past its grace, the policy falls back to game, the earlier program
    // still playing, so the third call is "apply FPS" rather than "user".
    QTest::newRow("the paused latest program gives way to the earlier one")
        << two << QStringList() << QStringList{"play 1 game", "play 2 player", "cork 2", "wait 3"}
        << QStringList{"apply FPS", "apply Jazz", "apply FPS"} << "game";
    // The stream starts corked, so nothing is applied on creation; only "uncork 1" triggers the
    // single "apply FPS".
    QTest::newRow("a stream created paused is no start")
        << two << QStringList() << QStringList{"paused 1 game", "uncork 1"} << QStringList{"apply FPS"}
        << "game";
    QTest::newRow("a stream on another card while the headset has its own")
        << two << QStringList() << QStringList{"elsewhere 1 game"} << QStringList() << "";
    QTest::newRow("the server lost mid-play") << two << QStringList() << QStringList{"play 1 game", "lost"}
                                              << QStringList{"apply FPS", "user"} << "";
    QTest::newRow("a rule naming a mode the headset lacks is skipped")
        << QStringList{"game 7.1Mine 0"} << QStringList{"7.1Mine"} << QStringList{"play 1 game", "end 1"}
        << QStringList{"refused 7.1Mine"} << "";
    QTest::newRow("a skipped rule leaves the earlier program's mode on")
        << QStringList{"game FPS 0", "player 7.1Mine 0"} << QStringList{"7.1Mine"}
        << QStringList{"play 1 game", "play 2 player", "end 2", "end 1"}
        << QStringList{"apply FPS", "refused 7.1Mine", "user"} << "";
    QTest::newRow("the rule removed while its program plays")
        << two << QStringList() << QStringList{"play 1 game", "unrule game"}
        << QStringList{"apply FPS", "user"} << "";
}

// Replays the row's steps against a real policy and the fake target, then checks the recorded
// calls and the final automatic program.
void AppModePolicyTest::followsStreams()
{
    QFETCH(QStringList, rules);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(QString, automatic);

    FakeTarget target;
    target.missing = missing;
    AppModePolicy policy(target, kGraceMs);
    std::vector<AppModeRule> ruleList = rulesOf(rules);
    policy.setRules(ruleList);
    // Streams are kept by index across steps, and operator[] creates a default entry on first use;
    // so "cork 1" only flips corked on the stream that "play 1" filled earlier, keeping its
    // binary.
    std::map<quint32, SoundStream> streams;
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        // Steps without an index, such as "lost" or "user", yield 0 here and create an unused
        // stream 0 entry; those steps `continue` before it is ever sent.
        const quint32 index = words.value(1).toUInt();
        SoundStream &stream = streams[index];
        stream.index = index;
        if (words[0] == "play" || words[0] == "elsewhere" || words[0] == "paused") {
            stream.binary = words[2];
            // An "elsewhere" stream is sent with counts false, so the policy ignores it: that row
            // expects no calls.
            stream.counts = words[0] != "elsewhere";
            stream.corked = words[0] == "paused";
        } else if (words[0] == "playname") {
            stream.name = words[2];
        } else if (words[0] == "playboth") {
            stream.binary = words[2];
            stream.name = words[3];
        } else if (words[0] == "cork" || words[0] == "uncork") {
            stream.corked = words[0] == "cork";
        } else if (words[0] == "end") {
            // A removal goes through streamRemoved alone; `continue` skips the streamChanged call
            // at the end of the loop.
            policy.streamRemoved(index);
            continue;
        } else if (words[0] == "lost") {
            policy.serverLost();
            continue;
        } else if (words[0] == "user") {
            policy.userChoseMode();
            continue;
        } else if (words[0] == "unrule") {
            // Drops every rule naming this program and hands the whole remaining list to the
            // policy again, as a settings change would.
            ruleList.erase(std::remove_if(ruleList.begin(), ruleList.end(),
                                          [&](const AppModeRule &r) { return r.program == words[1]; }),
                           ruleList.end());
            policy.setRules(ruleList);
            continue;
        } else if (words[0] == "wait") {
            // Spins the event loop so the grace timer can fire, until the target has seen N calls
            // or 5 s pass.
            QTRY_COMPARE_WITH_TIMEOUT(target.calls.size(), words[1].toInt(), 5000);
            continue;
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        // Every stream step sends the stream's full current state, not just the field that
        // changed.
        policy.streamChanged(stream);
    }
    // Order matters: the comparison is of the exact list, including refused and "user" entries.
    QCOMPARE(target.calls, calls);
    QCOMPARE(policy.automaticProgram(), automatic);
}

// A paused stream arms one timer for its grace; with nothing paused, nothing is armed, so
// the program does not wake while no stream changes.
void AppModePolicyTest::noTimerWhileNothingIsPaused()
{
    FakeTarget target;
    AppModePolicy policy(target, kGraceMs);
    policy.setRules(rulesOf({"game FPS 0"}));
    // A stream of "game" that is not corked, so the rule's mode is applied without arming any
    // grace timer.
    SoundStream stream{1, "game", "", false, true};
    policy.streamChanged(stream);
    // The timer is looked up among the policy's QObject children, so it must be parented to the
    // policy for the test to find it.
    QTimer *timer = policy.findChild<QTimer *>();
    QVERIFY(timer);
    // A stream that plays arms nothing.
    QVERIFY(!timer->isActive());
    stream.corked = true;
    policy.streamChanged(stream);
    // Corking the stream arms the grace timer, here for kGraceMs.
    QVERIFY(timer->isActive());
    // When the 150 ms grace expires, the user's mode comes back, giving the second call.
    QTRY_COMPARE_WITH_TIMEOUT(target.calls, (QStringList{"apply FPS", "user"}), 5000);
    // After the timeout the stream is still corked, but it no longer arms the timer, so the
    // program stays idle until a stream changes.
    QVERIFY(!timer->isActive()); // past its grace the paused stream arms nothing
}

TTT_TEST_MAIN(AppModePolicyTest)
#include "test_appmodepolicy.moc"
