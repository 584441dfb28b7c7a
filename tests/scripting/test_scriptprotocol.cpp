// The pure pieces of the scripting commands: the request lines a hostile or confused client
// may send, the answer lines a client reads, the answers as text and JSON, and finding a
// mode by the name a user typed.
#include "common/testmain.h"

#include "app/scriptanswers.h"
#include "app/scriptprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace scriptprotocol;

namespace
{

// Joins the ten gains of an import with single spaces, so {1, -2, 3} reads "1 -2 3". describe()
// uses it only for Import commands, so the bands field of other kinds never reaches the expected
// strings.
QString bandsOf(const std::vector<int> &bands)
{
    QStringList words;
    for (const int gain : bands)
        words << QString::number(gain);
    return words.join(' ');
}

// kind|json|type|name|mic or bands, or "error <code> <message>"
QString describe(const Request &request)
{
    // The two-string arg() fills %1 and %2 in one pass, so an error message that itself contains
    // "%1" or "%2" comes out as written and is not substituted a second time.
    if (request.kind == Request::Invalid)
        return QString("error %1 %2").arg(request.errorCode, request.errorMessage);
    // Raise is a request kind of its own with no command fields worth showing, so it is answered
    // before request.command is read.
    if (request.kind == Request::Raise)
        return "raise";
    // Indexed by ScriptCommand::Kind, so these names must stay in the enum's order; a kind added
    // to the enum needs its name added here at the same place.
    const char *kinds[] = {"status", "list-modes", "mode", "mic", "import", "export", "reapply",
                           "app-mode add", "app-mode remove", "app-mode list"};
    // For every kind but Mic and Import the last field is the program, which is empty outside the
    // app-mode commands; that is why most rows expect a trailing "||" or a lone "|".
    const ScriptCommand &c = request.command;
    // The last field: the microphone's state, or the program of an app-mode command.
    return QString("%1|%2|%3|%4|%5")
        .arg(kinds[c.kind])
        .arg(int(c.json))
        .arg(c.modeType, c.modeName,
             c.kind == ScriptCommand::Mic      ? QString(c.micOn ? "on" : "off")
             : c.kind == ScriptCommand::Import ? bandsOf(c.bands)
                                               : c.program);
}

// Builds one ModeEntry for the fixture below. Alias defaults to empty and applied to false, so a
// row only spells them out when it needs a file name or the marked mode.
ModeEntry entry(const QString &name, const QString &type, const QString &kind, const QString &alias = {},
                bool applied = false)
{
    ModeEntry mode;
    mode.name = name;
    mode.alias = alias;
    mode.type = type;
    mode.kind = kind;
    mode.applied = applied;
    return mode;
}

// The fixture covers each case lookUpMode must decide: a name in both types, an alias shared by
// both types, two custom modes that differ only in letter case, a stereo preset that shares its
// name with a surround custom mode, and an applied mode. It has 7 stereo and 5 surround entries.
// The surround flag only sets surroundSupported; the surround entries are listed either way, so
// the formatters and the lookup must decide for themselves what an unsupported type means.
ModeList headsetModes(bool surround)
{
    ModeList list;
    list.surroundSupported = surround;
    list.modes = {entry("Pop", "stereo", "preset", {}, true),
                  entry("Rock & Roll", "stereo", "preset", "Pack&Roll"),
                  entry("Deep Bass", "stereo", "preset"),
                  entry("Solvane Optimised", "stereo", "preset", "Tavo Standard"),
                  entry("Bass", "stereo", "custom"),
                  entry("bass", "stereo", "custom"),
                  entry("Night", "stereo", "custom"),
                  entry("Deep Bass", "surround", "preset"),
                  entry("FPS", "surround", "preset"),
                  entry("Solvane Optimised", "surround", "preset", "Tavo Standard"),
                  entry("Pop", "surround", "custom"),
                  entry("Raid", "surround", "custom")};
    return list;
}

} // namespace

// Each slot with a _data twin runs once per row; the slots without one check a few fixed inputs
// directly.
class ScriptProtocolTest : public QObject
{
    Q_OBJECT

  private slots:
    // Each row pairs the raw bytes of one request line with the describe() string of its parsed
    // Request, so a row checks both the fields a good line fills and the exact error code and text
    // a bad one gets.
    void requestLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("request");
        QTest::newRow("status") << QByteArray("status") << "status|0|||";
        QTest::newRow("status json") << QByteArray("status json") << "status|1|||";
        QTest::newRow("list-modes json") << QByteArray("list-modes json") << "list-modes|1|||";
        // Raise is accepted only as the whole line; see "raise with a word" below.
        QTest::newRow("raise") << QByteArray("raise") << "raise";
        QTest::newRow("mode of any type") << QByteArray("mode any FPS") << "mode|0||FPS|";
        QTest::newRow("mode name with spaces") << QByteArray("mode surround Deep Bass") << "mode|0|surround|Deep Bass|";
        // The name bytes are decoded as UTF-8, so the two-byte sequence here becomes one character
        // in the parsed name.
        QTest::newRow("mode name in UTF-8") << QByteArray("mode stereo Kl\xc3\xa4nge") << "mode|0|stereo|Kl\u00e4nge|";
        QTest::newRow("mic on") << QByteArray("mic on") << "mic|0|||on";
        QTest::newRow("mic off") << QByteArray("mic off") << "mic|0|||off";
        // An empty line still reaches the unknown-verb answer, quoting an empty verb between the
        // quotes.
        QTest::newRow("empty line") << QByteArray("") << "error unknown-command unknown request \"\"";
        QTest::newRow("unknown verb") << QByteArray("reboot now") << "error unknown-command unknown request \"reboot\"";
        // Verbs are compared with their exact letter case, so a capitalised verb is unknown and is
        // not read as status.
        QTest::newRow("verb in capitals") << QByteArray("STATUS") << "error unknown-command unknown request \"STATUS\"";
        // Control bytes in the echoed verb are each shown as "?", so an error message sent back to
        // the client carries no raw control bytes.
        QTest::newRow("control bytes are not echoed")
            << QByteArray("\x1b]0;pwned\x07") << "error unknown-command unknown request \"?]0;pwned?\"";
        // Only the start of an unknown verb is echoed: a 60-byte verb comes back as its first 40
        // characters followed by "...".
        QTest::newRow("a long verb is cut in the message")
            << QByteArray(60, 'x') << "error unknown-command unknown request \"" + QString(40, 'x') + "...\"";
        QTest::newRow("status with another word") << QByteArray("status xml")
                                                  << "error bad-request status takes nothing or \"json\"";
        // A trailing space leaves an empty word after the verb, and that empty word is refused
        // just as "xml" is.
        QTest::newRow("status with a trailing space") << QByteArray("status ")
                                                      << "error bad-request status takes nothing or \"json\"";
        // Unlike status, raise with an extra word is not treated as a bad use of a known verb; the
        // whole line is reported as an unknown request named "raise".
        QTest::newRow("raise with a word") << QByteArray("raise now") << "error unknown-command unknown request \"raise\"";
        QTest::newRow("mic without a state") << QByteArray("mic") << "error bad-request mic takes \"on\" or \"off\"";
        QTest::newRow("mic maybe") << QByteArray("mic maybe") << "error bad-request mic takes \"on\" or \"off\"";
        QTest::newRow("reapply with a word")
            << QByteArray("reapply now") << "error bad-request reapply takes nothing";
        // A single word after mode is not enough: both a type and a name are required, otherwise
        // the usage message is given.
        QTest::newRow("mode without a type") << QByteArray("mode FPS")
                                             << "error bad-request mode takes a type (stereo, surround or any) and a name";
        QTest::newRow("mode without a name") << QByteArray("mode stereo")
                                             << "error bad-request mode takes a type (stereo, surround or any) and a name";
        // Here the type is present and only spaces follow it, so the name counts as missing and
        // the UTF-8 message is given, not the usage message.
        QTest::newRow("mode with a blank name") << QByteArray("mode stereo   ") << "error bad-request mode needs a name in UTF-8";
        QTest::newRow("mode name not UTF-8") << QByteArray("mode stereo \xff\xfe") << "error bad-request mode needs a name in UTF-8";
        // The explicit length of 16 keeps the NUL byte and the "p" after it in the line; a name
        // that holds a NUL is refused.
        QTest::newRow("mode name with a NUL") << QByteArray("mode stereo Po\0p", 16)
                                              << "error bad-request mode needs a name in UTF-8";
        QTest::newRow("export of any type") << QByteArray("export any Rock & Roll") << "export|0||Rock & Roll|";
        QTest::newRow("export without a name") << QByteArray("export stereo")
                                               << "error bad-request export takes a type (stereo, surround or any) and a name";
        QTest::newRow("export name not UTF-8") << QByteArray("export stereo \xff")
                                               << "error bad-request export needs a name in UTF-8";
        // Shared by every import row whose type or gains do not fit, so those rows all expect the
        // same usage answer.
        const QString importUsage =
            "error bad-request import takes a type (stereo, surround or current), ten gains from -12 to 12 and a name";
        // The type "current" parses to an empty modeType. Every gain from -12 to 12 inclusive is
        // accepted, and the rest of the line after the tenth gain is the name.
        QTest::newRow("import to the current tab") << QByteArray("import current 1 -2 3 -4 5 -6 7 -8 12 -12 My EQ")
                                                   << "import|0||My EQ|1 -2 3 -4 5 -6 7 -8 12 -12";
        QTest::newRow("import of a surround mode") << QByteArray("import surround 0 0 0 0 0 0 0 0 0 0 Kl\xc3\xa4nge")
                                                   << "import|0|surround|Kl\u00e4nge|0 0 0 0 0 0 0 0 0 0";
        // With nine gains, the word "Nine" lands where the tenth gain should be, is not a number,
        // and the line gets the usage answer.
        QTest::newRow("import with nine gains") << QByteArray("import stereo 1 2 3 4 5 6 7 8 9 Nine") << importUsage;
        QTest::newRow("import with a gain past 12") << QByteArray("import stereo 13 0 0 0 0 0 0 0 0 0 Loud")
                                                    << importUsage;
        QTest::newRow("import with a gain past -12") << QByteArray("import stereo 0 0 0 0 0 0 0 0 0 -13 Quiet")
                                                     << importUsage;
        // Gains must be whole numbers; a decimal point makes the gain invalid.
        QTest::newRow("import with a fraction") << QByteArray("import stereo 1.5 0 0 0 0 0 0 0 0 0 Half")
                                                << importUsage;
        // A leading plus sign is not accepted, although a minus sign is.
        QTest::newRow("import with a plus sign") << QByteArray("import stereo +1 0 0 0 0 0 0 0 0 0 Plus")
                                                 << importUsage;
        // Import accepts "current" where mode and export accept "any", and "any" is refused here.
        QTest::newRow("import of any type") << QByteArray("import any 0 0 0 0 0 0 0 0 0 0 Any")
                                                       << importUsage;
        // Ten good gains followed by a trailing space leave an empty name, which is refused with
        // the name-length message.
        QTest::newRow("import without a name") << QByteArray("import stereo 0 0 0 0 0 0 0 0 0 0 ")
                                               << "error bad-request import needs a name in UTF-8 of at most 20 characters";
        // The name limit is 20 characters, so 21 single-byte letters are one too many.
        QTest::newRow("import with a name of 21 characters")
            << QByteArray("import stereo 0 0 0 0 0 0 0 0 0 0 ") + QByteArray(21, 'n')
            << "error bad-request import needs a name in UTF-8 of at most 20 characters";
        QTest::newRow("app-mode list") << QByteArray("app-mode list") << "app-mode list|0|||";
        QTest::newRow("app-mode list json") << QByteArray("app-mode list json") << "app-mode list|1|||";
        // In app-mode add a tab, not a space, ends the program name, so both the program and the
        // mode name may contain spaces.
        QTest::newRow("app-mode add")
            << QByteArray("app-mode add surround hl2_linux\tFPS") << "app-mode add|0|surround|FPS|hl2_linux";
        QTest::newRow("app-mode add, spaces in both names")
            << QByteArray("app-mode add any Google Chrome\tDeep Bass")
            << "app-mode add|0||Deep Bass|Google Chrome";
        // Remove takes the whole rest of the line as the program, so spaces need no tab there.
        QTest::newRow("app-mode remove, a space in the name")
            << QByteArray("app-mode remove Google Chrome") << "app-mode remove|0|||Google Chrome";
        QTest::newRow("app-mode alone")
            << QByteArray("app-mode") << "error bad-request app-mode takes add, remove or list";
        QTest::newRow("app-mode list xml")
            << QByteArray("app-mode list xml") << "error bad-request app-mode list takes nothing or \"json\"";
        // Without a tab the program cannot be told apart from the mode name, and the usage message
        // is given.
        QTest::newRow("app-mode add without a tab")
            << QByteArray("app-mode add any hl2_linux FPS")
            << "error bad-request app-mode add takes a type (stereo, surround or any), a program and a name";
        QTest::newRow("app-mode add of another type")
            << QByteArray("app-mode add mono hl2_linux\tFPS")
            << "error bad-request app-mode add takes a type (stereo, surround or any), a program and a name";
        // An empty program before the tab is refused even though the tab is present.
        QTest::newRow("app-mode add without a program")
            << QByteArray("app-mode add any \tFPS")
            << "error bad-request app-mode add needs a program and a mode name in UTF-8";
        // A second tab is refused rather than being kept as part of the mode name.
        QTest::newRow("app-mode add with a second tab")
            << QByteArray("app-mode add any game\tFP\tS")
            << "error bad-request app-mode add needs a program and a mode name in UTF-8";
        QTest::newRow("app-mode remove without a program")
            << QByteArray("app-mode remove")
            << "error bad-request app-mode remove needs a program name in UTF-8";
        QTest::newRow("app-mode remove, program not UTF-8")
            << QByteArray("app-mode remove \xff")
            << "error bad-request app-mode remove needs a program name in UTF-8";
        // One byte under kMaxLineBytes passes the length check, then fails as an unknown verb cut
        // to 40 characters; a line of exactly kMaxLineBytes is refused as too-long before its verb
        // is read.
        QTest::newRow("line at the limit") << QByteArray(kMaxLineBytes - 1, 'a')
                                           << "error unknown-command unknown request \"" + QString(40, 'a') + "...\"";
        QTest::newRow("line over the limit") << QByteArray(kMaxLineBytes, 'a')
                                             << "error too-long request longer than 1023 bytes";
    }

    // Feeds each row's bytes to parseRequestLine and compares describe() of the result with the
    // expected string.
    void requestLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, request);
        QCOMPARE(describe(parseRequestLine(line)), request);
    }

    // What the client sends is what the instance reads back.
    void requestRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<QByteArray>("line");
        // An empty type column means no type was chosen; requestLine writes it as "any" for mode
        // and export and as "current" for import.
        QTest::newRow("status") << int(ScriptCommand::Status) << false << "" << "" << false << QByteArray("status\n");
        QTest::newRow("list-modes json") << int(ScriptCommand::ListModes) << true << "" << "" << false
                                         << QByteArray("list-modes json\n");
        QTest::newRow("mode with type") << int(ScriptCommand::Mode) << false << "surround" << "Deep Bass" << false
                                        << QByteArray("mode surround Deep Bass\n");
        QTest::newRow("mode without type") << int(ScriptCommand::Mode) << false << "" << "Rock & Roll" << false
                                           << QByteArray("mode any Rock & Roll\n");
        // The name's line break is written as a space, so the request stays one line; the test
        // then expects the parsed name to hold that space.
        QTest::newRow("mode name with a line break stays one line")
            << int(ScriptCommand::Mode) << false << "stereo" << "a\nb" << false << QByteArray("mode stereo a b\n");
        QTest::newRow("mic on") << int(ScriptCommand::Mic) << false << "" << "" << true << QByteArray("mic on\n");
        QTest::newRow("export without type") << int(ScriptCommand::Export) << false << "" << "Solvane Optimised"
                                             << false << QByteArray("export any Solvane Optimised\n");
        QTest::newRow("import to the current tab")
            << int(ScriptCommand::Import) << false << "" << "Sennheiser HD 650" << false
            << QByteArray("import current -12 -1 0 1 2 3 4 5 6 12 Sennheiser HD 650\n");
        QTest::newRow("import with type") << int(ScriptCommand::Import) << false << "stereo" << "x" << false
                                          << QByteArray("import stereo -12 -1 0 1 2 3 4 5 6 12 x\n");
        QTest::newRow("reapply") << int(ScriptCommand::Reapply) << false << ""
                                 << "" << false << QByteArray("reapply\n");
    }

    // Builds a command, checks the exact line requestLine writes, then parses that line back and
    // checks that each field returns. Mic, json and bands are compared for every row, so a field
    // set by mistake for another kind would also show up.
    void requestRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(bool, json);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(bool, mic);
        QFETCH(QByteArray, line);
        ScriptCommand command;
        command.kind = ScriptCommand::Kind(kind);
        command.json = json;
        command.modeType = type;
        command.modeName = name;
        command.micOn = mic;
        // Only Import rows get these gains; other kinds keep an empty bands vector, and the
        // comparison of bands below then checks that parsing leaves it empty.
        const std::vector<int> bands = {-12, -1, 0, 1, 2, 3, 4, 5, 6, 12};
        if (command.kind == ScriptCommand::Import)
            command.bands = bands;
        QCOMPARE(requestLine(command), line);
        // requestLine ends the line with a newline, while parseRequestLine takes a line without
        // it, so the newline is chopped off before parsing.
        const Request back = parseRequestLine(line.chopped(1));
        QCOMPARE(int(back.kind), int(Request::Command));
        QCOMPARE(int(back.command.kind), kind);
        QCOMPARE(back.command.json, json);
        QCOMPARE(back.command.modeType, type);
        // The only field that may change on the way back: a line break in the name returns as a
        // space.
        QCOMPARE(back.command.modeName, QString(name).replace('\n', ' '));
        QCOMPARE(back.command.micOn, mic);
        QCOMPARE(back.command.bands, command.bands);
    }

    // The app-mode commands: what the client sends is what the instance reads back.
    void appModeRoundTrip_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("line");
        // The program and mode name are joined with a tab and the type comes first, matching the
        // form parseRequestLine reads.
        QTest::newRow("add with a type") << int(ScriptCommand::AppModeAdd) << "hl2_linux"
                                         << "surround"
                                         << "FPS" << QByteArray("app-mode add surround hl2_linux\tFPS\n");
        QTest::newRow("add without a type")
            << int(ScriptCommand::AppModeAdd) << "Google Chrome"
            << ""
            << "Rock & Roll" << QByteArray("app-mode add any Google Chrome\tRock & Roll\n");
        // Remove writes only the program; type and name stay empty on the way back.
        QTest::newRow("remove") << int(ScriptCommand::AppModeRemove) << "mpv"
                                << ""
                                << "" << QByteArray("app-mode remove mpv\n");
        QTest::newRow("list") << int(ScriptCommand::AppModeList) << ""
                              << ""
                              << "" << QByteArray("app-mode list\n");
    }

    void appModeRoundTrip()
    {
        QFETCH(int, kind);
        QFETCH(QString, program);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QByteArray, line);
        ScriptCommand command;
        command.kind = ScriptCommand::Kind(kind);
        command.program = program;
        command.modeType = type;
        command.modeName = name;
        QCOMPARE(requestLine(command), line);
        const Request back = parseRequestLine(line.chopped(1));
        QCOMPARE(int(back.kind), int(Request::Command));
        QCOMPARE(int(back.command.kind), kind);
        QCOMPARE(back.command.program, program);
        QCOMPARE(back.command.modeType, type);
        QCOMPARE(back.command.modeName, name);
    }

    // automaticFor names the program whose rule is in effect. It is matched against the rules
    // without regard to letter case, so "HL2_LINUX" marks the hl2_linux rule with "*" while other
    // rules get two spaces.
    void appModeRulesText_data()
    {
        QTest::addColumn<QString>("automaticFor");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("text, one on")
            << "HL2_LINUX" << false
            << QStringList{"* hl2_linux: FPS (surround)", "  Google Chrome: Rock & Roll (stereo)"};
        QTest::newRow("text, none on")
            << "" << false
            << QStringList{"  hl2_linux: FPS (surround)", "  Google Chrome: Rock & Roll (stereo)"};
        // In JSON an empty automaticFor is written as null, and the object's keys come out in
        // alphabetical order with four-space indents.
        QTest::newRow("JSON, none on") << "" << true
                                       << QStringList{"{",
                                                      "    \"appModeFor\": null,",
                                                      "    \"appModes\": [",
                                                      "        {",
                                                      "            \"name\": \"FPS\",",
                                                      "            \"program\": \"hl2_linux\",",
                                                      "            \"type\": \"surround\"",
                                                      "        },",
                                                      "        {",
                                                      "            \"name\": \"Rock & Roll\",",
                                                      "            \"program\": \"Google Chrome\",",
                                                      "            \"type\": \"stereo\"",
                                                      "        }",
                                                      "    ]",
                                                      "}"};
    }

    void appModeRulesText()
    {
        QFETCH(QString, automaticFor);
        QFETCH(bool, json);
        QFETCH(QStringList, lines);
        // By the expected lines, a third field of 0 shows as surround and 1 as stereo.
        const std::vector<AppModeRule> rules{{"hl2_linux", "FPS", 0, {}},
                                             {"Google Chrome", "Rock & Roll", 1, {}}};
        QCOMPARE(formatAppModeRules(rules, automaticFor, json), lines);
        // An empty rule list gives the single line "no app modes" instead of an empty list.
        QCOMPARE(formatAppModeRules({}, QString(), false), QStringList{"no app modes"});
    }

    void hello_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("version");
        // The program's own hello line, without its newline, must report kVersion.
        QTest::newRow("ours") << helloLine().chopped(1) << kVersion;
        // A later version number is still reported, so a newer peer can be recognised.
        QTest::newRow("a later version") << QByteArray("ToneTuningTool 7") << 7;
        QTest::newRow("another program") << QByteArray("OtherTool 1") << 0;
        QTest::newRow("no version") << QByteArray("ToneTuningTool") << 0;
        // Every line that does not match the hello form exactly yields 0: version zero, a plus
        // sign, two spaces, a trailing word, another program's name, or an older request.
        QTest::newRow("version zero") << QByteArray("ToneTuningTool 0") << 0;
        QTest::newRow("signed version") << QByteArray("ToneTuningTool +1") << 0;
        QTest::newRow("two spaces") << QByteArray("ToneTuningTool  1") << 0;
        QTest::newRow("trailing word") << QByteArray("ToneTuningTool 1 x") << 0;
        QTest::newRow("the old raise request") << QByteArray("raise") << 0;
    }

    void hello()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, version);
        QCOMPARE(helloVersion(line), version);
    }

    // Each row gives one answer line, the kind parseAnswerLine must find, its code and text, and
    // for errors the exit code; the exit code column is read only on Error rows.
    void answerLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("output") << QByteArray("out mic: on") << int(AnswerLine::Output) << "" << "mic: on" << -1;
        // "out " with nothing after it is still an output line, with empty text.
        QTest::newRow("empty output") << QByteArray("out ") << int(AnswerLine::Output) << "" << "" << -1;
        QTest::newRow("ok") << QByteArray("ok") << int(AnswerLine::Ok) << "" << "" << 0;
        QTest::newRow("a warning for standard error")
            << QByteArray("warn the choice could not be remembered") << int(AnswerLine::Warning) << ""
            << "the choice could not be remembered" << -1;
        // The exit code comes from the code alone: busy and unknown-mode give 1, bad-request 2,
        // no-headset 3.
        QTest::newRow("busy, in place of the hello, gave an unreachable program")
            << QByteArray("error busy too many clients at once") << int(AnswerLine::Error) << "busy"
            << "too many clients at once" << 1;
        QTest::newRow("no headset") << QByteArray("error no-headset no headset connected") << int(AnswerLine::Error)
                                    << "no-headset" << "no headset connected" << 3;
        QTest::newRow("unknown mode") << QByteArray("error unknown-mode no mode \"x\"") << int(AnswerLine::Error)
                                      << "unknown-mode" << "no mode \"x\"" << 1;
        QTest::newRow("no 7.1") << QByteArray("error not-supported no") << int(AnswerLine::Error) << "not-supported"
                                << "no" << 1;
        QTest::newRow("bad request") << QByteArray("error bad-request x") << int(AnswerLine::Error) << "bad-request"
                                     << "x" << 2;
        // A code this build does not know still parses as an error and maps to exit code 4.
        QTest::newRow("a code of a later version") << QByteArray("error shiny-new x") << int(AnswerLine::Error)
                                                   << "shiny-new" << "x" << 4;
        // Lines that do not fit the form are Malformed: an error line without a code, "ok"
        // followed by more, or an "ok" in another letter case.
        QTest::newRow("error without a code") << QByteArray("error ") << int(AnswerLine::Malformed) << "" << "" << -1;
        QTest::newRow("ok with more") << QByteArray("ok then") << int(AnswerLine::Malformed) << "" << "" << -1;
        QTest::newRow("the old answer's line") << QByteArray("OK") << int(AnswerLine::Malformed) << "" << "" << -1;
    }

    void answerLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(int, exitCode);
        const AnswerLine answer = parseAnswerLine(line);
        QCOMPARE(int(answer.kind), kind);
        QCOMPARE(answer.code, code);
        QCOMPARE(answer.text, text);
        if (kind == AnswerLine::Error)
            QCOMPARE(exitCodeOf(answer.code), exitCode);
    }

    // Line breaks and carriage returns inside an answer are replaced by spaces and one newline
    // ends the line, so an answer can never split into two lines on the client's side.
    void answersAreOneLineEach()
    {
        QCOMPARE(outputLine("a\nb\rc"), QByteArray("out a b c\n"));
        QCOMPARE(warningLine("a\nb"), QByteArray("warn a b\n"));
        QCOMPARE(errorLine("unknown-mode", "no mode \"x\ny\""), QByteArray("error unknown-mode no mode \"x y\"\n"));
    }

    // Each row gives a connected flag and a format; the statusText slot fills a fixed
    // HeadsetStatus from them, and the row lists the exact lines formatStatus must return.
    void statusText_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QStringList>("lines");
        // The vendor and product ids are shown together as "usb id", joined by a colon.
        QTest::newRow("headset, text") << true << false
                                       << QStringList{"headset: connected", "identity: 001ab2ff", "usb id: 3508:4151",
                                                      "model: 0", "7.1 surround: supported", "tab: surround",
                                                      "mode: FPS (surround preset)",
                                                      "bands: -3 -2 -1 0 0 1 3 5 4 1", "mic: off"};
        // Without a headset, the lines about the headset are left out, not printed empty.
        QTest::newRow("no headset, text") << false << false
                                          << QStringList{"headset: none", "tab: stereo", "mode: none", "mic: on"};
        // The app-mode line is placed after bands and before mic.
        QTest::newRow("headset, a program's mode on, text")
            << true << false
            << QStringList{"headset: connected",
                           "identity: 001ab2ff",
                           "usb id: 3508:4151",
                           "model: 0",
                           "7.1 surround: supported",
                           "tab: surround",
                           "mode: FPS (surround preset)",
                           "bands: -3 -2 -1 0 0 1 3 5 4 1",
                           "app mode: on while hl2_linux plays",
                           "mic: off"};
        // The JSON keys come out in alphabetical order; the ids become separate vendorId and
        // productId strings, and the bands an array of numbers.
        QTest::newRow("headset, JSON") << true << true
                                       << QStringList{"{",
                                                      "    \"bands\": [",
                                                      "        -3,", "        -2,", "        -1,", "        0,",
                                                      "        0,", "        1,", "        3,", "        5,",
                                                      "        4,", "        1",
                                                      "    ],",
                                                      "    \"connected\": true,",
                                                      "    \"identity\": \"001ab2ff\",",
                                                      "    \"mic\": false,",
                                                      "    \"mode\": {",
                                                      "        \"kind\": \"preset\",",
                                                      "        \"name\": \"FPS\",",
                                                      "        \"type\": \"surround\"",
                                                      "    },",
                                                      "    \"model\": 0,",
                                                      "    \"productId\": \"4151\",",
                                                      "    \"surroundSupported\": true,",
                                                      "    \"tab\": \"surround\",",
                                                      "    \"vendorId\": \"3508\"",
                                                      "}"};
        // Without a headset the JSON keeps every key and writes null for each value the headset
        // would give, so a client can rely on the keys being present.
        QTest::newRow("no headset, JSON") << false << true
                                          << QStringList{"{",
                                                         "    \"bands\": null,",
                                                         "    \"connected\": false,",
                                                         "    \"identity\": null,",
                                                         "    \"mic\": true,",
                                                         "    \"mode\": null,",
                                                         "    \"model\": null,",
                                                         "    \"productId\": null,",
                                                         "    \"surroundSupported\": null,",
                                                         "    \"tab\": \"stereo\",",
                                                         "    \"vendorId\": null",
                                                         "}"};
    }

    void statusText()
    {
        QFETCH(bool, connected);
        QFETCH(bool, json);
        QFETCH(QStringList, lines);
        HeadsetStatus status;
        status.connected = connected;
        // Connected rows leave micOn and model unset and expect "off" and 0, so they depend on
        // those fields' defaults.
        if (connected) {
            status.identity = "001ab2ff";
            status.vendorId = "3508";
            status.productId = "4151";
            status.surroundSupported = true;
            status.tab = "surround";
            status.hasMode = true;
            status.modeName = "FPS";
            status.modeType = "surround";
            status.modeKind = "preset";
            status.bands = {-3, -2, -1, 0, 0, 1, 3, 5, 4, 1};
            // The data tag decides whether a program's mode is on, so renaming that row also
            // changes what this test builds.
            if (QString(QTest::currentDataTag()).contains("program's mode"))
                status.automaticFor = "hl2_linux";
        } else {
            status.tab = "stereo";
            status.micOn = true;
        }
        QCOMPARE(formatStatus(status, json), lines);
    }

    // The text lists stereo, then surround, in fixture order, marks the applied mode with "*", and
    // pads names so the kinds line up in one column.
    void modeListText_data()
    {
        QTest::addColumn<bool>("surround");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("text") << true << false
                              << QStringList{"stereo:",
                                             "* Pop                  preset",
                                             "  Rock & Roll          preset",
                                             "  Deep Bass            preset",
                                             "  Solvane Optimised    preset",
                                             "  Bass                 custom",
                                             "  bass                 custom",
                                             "  Night                custom",
                                             "surround:",
                                             "  Deep Bass            preset",
                                             "  FPS                  preset",
                                             "  Solvane Optimised    preset",
                                             "  Pop                  custom",
                                             "  Raid                 custom"};
        // Without 7.1 support the surround header carries a note, but its modes are still listed.
        QTest::newRow("text, headset without 7.1")
            << false << false
            << QStringList{"stereo:",
                           "* Pop                  preset",
                           "  Rock & Roll          preset",
                           "  Deep Bass            preset",
                           "  Solvane Optimised    preset",
                           "  Bass                 custom",
                           "  bass                 custom",
                           "  Night                custom",
                           "surround (not supported by this headset):",
                           "  Deep Bass            preset",
                           "  FPS                  preset",
                           "  Solvane Optimised    preset",
                           "  Pop                  custom",
                           "  Raid                 custom"};
    }

    void modeListText()
    {
        QFETCH(bool, surround);
        QFETCH(bool, json);
        QFETCH(QStringList, lines);
        QCOMPARE(formatModeList(headsetModes(surround), json), lines);
    }

    // Parses the JSON back instead of comparing lines, so the check does not depend on the
    // indentation.
    void modeListJson()
    {
        const QString text = formatModeList(headsetModes(false), true).join('\n');
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        // The default of true means a missing key would also fail the check, not only a wrong
        // value.
        QCOMPARE(object.value("surroundSupported").toBool(true), false);
        const QJsonArray stereo = object.value("stereo").toArray();
        const QJsonArray surround = object.value("surround").toArray();
        // 7 and 5 are the fixture's stereo and surround counts, so every entry is listed even
        // though the headset lacks 7.1.
        QCOMPARE(stereo.size(), 7);
        QCOMPARE(surround.size(), 5);
        // QJsonObject equality needs exactly these keys, so the entries hold only name, kind and
        // applied, with no type or alias.
        QCOMPARE(stereo[0].toObject(), (QJsonObject{{"name", "Pop"}, {"kind", "preset"}, {"applied", true}}));
        QCOMPARE(stereo[1].toObject(), (QJsonObject{{"name", "Rock & Roll"}, {"kind", "preset"}, {"applied", false}}));
        QCOMPARE(surround[4].toObject(), (QJsonObject{{"name", "Raid"}, {"kind", "custom"}, {"applied", false}}));
    }

    // Each row gives the headset's surround support, the typed name, an optional type and the
    // expected result.
    void lookUp_data()
    {
        QTest::addColumn<bool>("surround");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("result"); // "type kind name" or "code: message"
        QTest::newRow("preset by its shown name") << true << "Rock & Roll" << "" << "stereo preset Rock & Roll";
        // A preset is also found by its alias and is reported by its shown name.
        QTest::newRow("preset by its name in the files") << true << "Pack&Roll" << "" << "stereo preset Rock & Roll";
        QTest::newRow("letter case of a preset") << true << "fps" << "" << "surround preset FPS";
        QTest::newRow("custom mode") << true << "Night" << "" << "stereo custom Night";
        // When one mode matches the exact letter case, it wins even though "Bass" would match once
        // case is folded.
        QTest::newRow("exact letter case wins over folded")
            << true << "bass" << "" << "stereo custom bass";
        // With no exact-case match, a folded name that fits two modes is ambiguous, and since
        // --type cannot separate two modes of one type, the advice is to rename one.
        QTest::newRow("folded case that fits two modes")
            << true << "BASS" << "" << "ambiguous-mode: \"BASS\" is a stereo custom mode and a stereo custom mode: give the custom mode another name";
        // When the same name exists in both types, the lookup does not pick one; it names both and
        // asks for --type.
        QTest::newRow("a name of both types")
            << true << "Deep Bass" << "" << "ambiguous-mode: \"Deep Bass\" is a stereo preset and a surround preset: add --type stereo or --type surround";
        QTest::newRow("a name of both types, type given") << true << "Deep Bass" << "surround" << "surround preset Deep Bass";
        QTest::newRow("alias of both types, type given") << true << "Tavo Standard" << "stereo" << "stereo preset Solvane Optimised";
        QTest::newRow("custom of one type, preset of the other")
            << true << "Pop" << "" << "ambiguous-mode: \"Pop\" is a stereo preset and a surround custom mode: add --type stereo or --type surround";
        QTest::newRow("type narrows to the custom one") << true << "Pop" << "surround" << "surround custom Pop";
        QTest::newRow("unknown name") << true << "Funk" << "" << "unknown-mode: no mode \"Funk\" on this headset";
        QTest::newRow("name of the other type only")
            << true << "FPS" << "stereo" << "unknown-mode: no stereo mode \"FPS\" on this headset";
        // Only whole names match; "Rock" does not find "Rock & Roll".
        QTest::newRow("a part of a name is no name") << true << "Rock" << "" << "unknown-mode: no mode \"Rock\" on this headset";
        // A surround mode on a headset without 7.1 is found but refused with not-supported, which
        // tells the user the name is right.
        QTest::newRow("surround on a headset without 7.1")
            << false << "FPS" << "" << "not-supported: this headset does not support 7.1 surround (\"FPS\" is a surround mode)";
        QTest::newRow("surround custom on a headset without 7.1")
            << false << "Raid" << "surround" << "not-supported: this headset does not support 7.1 surround (\"Raid\" is a surround mode)";
        QTest::newRow("stereo on a headset without 7.1") << false << "Deep Bass" << "stereo" << "stereo preset Deep Bass";
    }

    // Prints a found mode as "type kind name" and a failure as "code: message", so one string
    // column covers both outcomes.
    void lookUp()
    {
        QFETCH(bool, surround);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, result);
        const ModeLookup lookup = lookUpMode(headsetModes(surround), name, type);
        QCOMPARE(lookup.found ? QString("%1 %2 %3").arg(lookup.mode.type, lookup.mode.kind, lookup.mode.name)
                              : QString("%1: %2").arg(lookup.errorCode, lookup.message),
                 result);
    }
};

// The class is declared in this .cpp file with Q_OBJECT, so the moc output for it is included at
// the end of the file.
TTT_TEST_MAIN(ScriptProtocolTest)
#include "test_scriptprotocol.moc"
