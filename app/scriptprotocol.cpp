/*
 * Turns commands into the channel's request lines and back, and builds and reads the answer lines.
 * The client side uses helloLine, requestLine, parseAnswerLine and exitCodeOf; the instance uses
 * helloVersion, parseRequestLine and the line builders. Parsing is strict: each request form is
 * matched word by word, names must round-trip through UTF-8, and every failure comes back as an
 * Invalid request with a protocol error code and message instead of a partial command. Text that
 * goes onto a line first loses its line breaks, so one value can never become two lines.
 */
#include "app/scriptprotocol.h"

#include "profiles/eqfile.h"

#include <QList>

namespace scriptprotocol
{

namespace
{

const QByteArray kHelloWord = "ToneTuningTool";

// Carriage returns and newlines become spaces, so "a\nb" is sent as "a b" and cannot end the line
// early.
QString oneLine(QString text)
{
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

Request invalid(const char *code, const QString &message)
{
    Request request;
    request.errorCode = QString::fromLatin1(code);
    request.errorMessage = message;
    return request;
}

Request command(const ScriptCommand &command)
{
    Request request;
    request.kind = Request::Command;
    request.command = command;
    return request;
}

// Printable text for an error message: control bytes and invalid UTF-8 of a hostile
// client must not reach a terminal through the answer.
QString shown(const QByteArray &bytes)
{
    QString text;
    // At most the first 40 bytes are decoded; each non-printable character becomes "?", and "..."
    // marks a cut.
    for (const QChar c : QString::fromUtf8(bytes.left(40)))
        text += c.isPrint() ? c : QChar('?');
    return bytes.size() > 40 ? text + "..." : text;
}

// A name that does not survive the trip through UTF-8 is no name any mode can have.
bool utf8Name(const QByteArray &bytes, QString &name)
{
    name = QString::fromUtf8(bytes);
    // Rejects empty or whitespace-only names, bytes that decoding changes (invalid UTF-8 comes
    // back as different bytes), and embedded NUL characters.
    return !name.trimmed().isEmpty() && name.toUtf8() == bytes && !name.contains(QChar(0));
}

// "-12" to "12", digits and a leading minus only.
bool plainGain(const QByteArray &word, int &gain)
{
    // At most two digits after an optional minus: "-12" and "7" pass, while "007", "-", "--1" and
    // "+3" fail before toInt.
    const QByteArray digits = word.startsWith('-') ? word.mid(1) : word;
    if (digits.isEmpty() || digits.size() > 2)
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    gain = word.toInt();
    // The digits are already known to be valid, so only the range check can still refuse.
    return gain >= eqfile::kMinGain && gain <= eqfile::kMaxGain;
}

Request appModeRequest(const QByteArray &line)
{
    const int space = line.indexOf(' ');
    const QByteArray action = space < 0 ? line : line.left(space);
    // The request text after "app-mode"; an empty line leaves action empty and ends in the final
    // usage error.
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
    ScriptCommand c;
    if (action == "list") {
        if (space >= 0 && rest != "json")
            return invalid(kBadRequest, "app-mode list takes nothing or \"json\"");
        c.kind = ScriptCommand::AppModeList;
        // A space alone is enough here, since rest must then be exactly "json".
        c.json = space >= 0;
        return command(c);
    }
    if (action == "remove") {
        // A tab is refused because add uses it to separate the program from the mode name.
        if (!utf8Name(rest, c.program) || c.program.contains('\t'))
            return invalid(kBadRequest, "app-mode remove needs a program name in UTF-8");
        c.kind = ScriptCommand::AppModeRemove;
        return command(c);
    }
    if (action == "add") {
        const int typeEnd = rest.indexOf(' ');
        const QByteArray type = typeEnd < 0 ? rest : rest.left(typeEnd);
        const QByteArray names = typeEnd < 0 ? QByteArray() : rest.mid(typeEnd + 1);
        const int tab = names.indexOf('\t');
        // The first space separates the type; the first tab then splits program from name, so a
        // program may hold spaces but not tabs.
        if (typeEnd < 0 || tab < 0 || (type != "stereo" && type != "surround" && type != "any"))
            return invalid(kBadRequest,
                           "app-mode add takes a type (stereo, surround or any), a program and a name");
        if (!utf8Name(names.left(tab), c.program) || !utf8Name(names.mid(tab + 1), c.modeName) ||
            c.modeName.contains('\t'))
            return invalid(kBadRequest, "app-mode add needs a program and a mode name in UTF-8");
        c.kind = ScriptCommand::AppModeAdd;
        // "any" becomes an empty type, which the executor's lookup treats as either type.
        c.modeType = type == "any" ? QString() : QString::fromLatin1(type);
        return command(c);
    }
    return invalid(kBadRequest, "app-mode takes add, remove or list");
}

} // namespace

QByteArray helloLine()
{
    // The hello word, one space and the protocol version, for example the number 1 when kVersion
    // is 1.
    return kHelloWord + " " + QByteArray::number(kVersion) + "\n";
}

int helloVersion(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    // Exactly two words: an extra or doubled space gives more words and is no hello.
    if (words.size() != 2 || words[0] != kHelloWord)
        return 0;
    bool ok = false;
    const int version = words[1].toInt(&ok);
    // Only plain digits: "+1" or " 1" are no versions.
    for (const char c : words[1])
        if (c < '0' || c > '9')
            return 0;
    // Zero is the "no hello" answer, so a version of 0 is no valid version.
    return ok && version > 0 ? version : 0;
}

QByteArray requestLine(const ScriptCommand &command)
{
    switch (command.kind) {
    case ScriptCommand::Status:
        return command.json ? "status json\n" : "status\n";
    case ScriptCommand::ListModes:
        return command.json ? "list-modes json\n" : "list-modes\n";
    case ScriptCommand::Mode:
        // An empty type is sent as "any"; the name goes last because it may hold spaces.
        return "mode " + (command.modeType.isEmpty() ? QByteArray("any") : command.modeType.toUtf8()) + " " +
               oneLine(command.modeName).toUtf8() + "\n";
    case ScriptCommand::Mic:
        return command.micOn ? "mic on\n" : "mic off\n";
    case ScriptCommand::Import: {
        // An empty type becomes "current", which the instance reads as the tab it shows.
        QByteArray line = "import " + (command.modeType.isEmpty() ? QByteArray("current") : command.modeType.toUtf8());
        for (const int gain : command.bands)
            line += " " + QByteArray::number(gain);
        return line + " " + oneLine(command.modeName).toUtf8() + "\n";
    }
    case ScriptCommand::Export:
        return "export " + (command.modeType.isEmpty() ? QByteArray("any") : command.modeType.toUtf8()) + " " +
               oneLine(command.modeName).toUtf8() + "\n";
    case ScriptCommand::Reapply:
        return "reapply\n";
    case ScriptCommand::AppModeAdd:
        return "app-mode add " +
               (command.modeType.isEmpty() ? QByteArray("any") : command.modeType.toUtf8()) + " " +
               oneLine(command.program).toUtf8() + "\t" + oneLine(command.modeName).toUtf8() + "\n";
    case ScriptCommand::AppModeRemove:
        return "app-mode remove " + oneLine(command.program).toUtf8() + "\n";
    case ScriptCommand::AppModeList:
        return command.json ? "app-mode list json\n" : "app-mode list\n";
    }
    // Reached only for a kind the switch does not know; the instance reads the empty line as an
    // unknown request.
    return "\n";
}

Request parseRequestLine(const QByteArray &line)
{
    // The line arrives without its newline: 1023 bytes plus newline is 1024 and allowed, while
    // 1024 bytes is refused.
    if (line.size() >= kMaxLineBytes)
        return invalid(kTooLong, QString("request longer than %1 bytes").arg(kMaxLineBytes - 1));
    const int space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
    const bool hasRest = space >= 0;

    // Only the bare word; "raise x" falls through to the unknown-request error.
    if (verb == "raise" && !hasRest)
        return Request{Request::Raise, {}, {}, {}};
    if (verb == "status" || verb == "list-modes") {
        ScriptCommand c;
        c.kind = verb == "status" ? ScriptCommand::Status : ScriptCommand::ListModes;
        if (hasRest && rest != "json")
            return invalid(kBadRequest, QString("%1 takes nothing or \"json\"").arg(QString::fromLatin1(verb)));
        c.json = hasRest;
        return command(c);
    }
    if (verb == "mic") {
        // Also covers a missing argument, since rest is then empty.
        if (rest != "on" && rest != "off")
            return invalid(kBadRequest, "mic takes \"on\" or \"off\"");
        ScriptCommand c;
        c.kind = ScriptCommand::Mic;
        c.micOn = rest == "on";
        return command(c);
    }
    if (verb == "reapply") {
        if (hasRest)
            return invalid(kBadRequest, "reapply takes nothing");
        ScriptCommand c;
        c.kind = ScriptCommand::Reapply;
        return command(c);
    }
    if (verb == "mode" || verb == "export") {
        const int nameAt = rest.indexOf(' ');
        const QByteArray type = nameAt < 0 ? rest : rest.left(nameAt);
        const QByteArray nameBytes = nameAt < 0 ? QByteArray() : rest.mid(nameAt + 1);
        // Without a space there is no name, so "mode any" alone is refused.
        if (nameAt < 0 || (type != "stereo" && type != "surround" && type != "any"))
            return invalid(kBadRequest, QString("%1 takes a type (stereo, surround or any) and a name")
                                            .arg(QString::fromLatin1(verb)));
        QString name;
        if (!utf8Name(nameBytes, name))
            return invalid(kBadRequest, QString("%1 needs a name in UTF-8").arg(QString::fromLatin1(verb)));
        ScriptCommand c;
        c.kind = verb == "mode" ? ScriptCommand::Mode : ScriptCommand::Export;
        c.modeType = type == "any" ? QString() : QString::fromLatin1(type);
        c.modeName = name;
        return command(c);
    }
    if (verb == "import") {
        // The type, ten whole-dB gains, then the name (which may hold spaces).
        const QList<QByteArray> words = rest.split(' ');
        const char *usage = "import takes a type (stereo, surround or current), ten gains from -12 to 12 and a name";
        // Twelve words are the type, the gains and at least one word of name. Split works on
        // single spaces, so a doubled space gives an empty word that plainGain refuses.
        if (words.size() < 12 || (words[0] != "stereo" && words[0] != "surround" && words[0] != "current"))
            return invalid(kBadRequest, usage);
        ScriptCommand c;
        c.kind = ScriptCommand::Import;
        c.modeType = words[0] == "current" ? QString() : QString::fromLatin1(words[0]);
        for (int i = 1; i <= kBandCount; ++i) {
            int gain = 0;
            if (!plainGain(words[i], gain))
                return invalid(kBadRequest, usage);
            c.bands.push_back(gain);
        }
        int nameAt = 0;
        // Adds up the type and the gain words, each with its space, to find where the name starts
        // in rest. For example "stereo" plus ten "0" gains gives 7 + 10 × 2 = 27, so "My Mode" is
        // kept whole, spaces included.
        for (int i = 0; i <= kBandCount; ++i)
            nameAt += words[i].size() + 1;
        QString name;
        // The length limit counts UTF-16 units of the decoded name.
        if (!utf8Name(rest.mid(nameAt), name) || name.size() > eqfile::kMaxNameLength)
            return invalid(kBadRequest, QString("import needs a name in UTF-8 of at most %1 characters")
                                            .arg(eqfile::kMaxNameLength));
        c.modeName = name;
        return command(c);
    }
    if (verb == "app-mode")
        return appModeRequest(rest);
    // The verb is shown cut and made printable, as it comes from the client.
    return invalid(kUnknownCommand, QString("unknown request \"%1\"").arg(shown(verb)));
}

QByteArray outputLine(const QString &text)
{
    return "out " + oneLine(text).toUtf8() + "\n";
}

QByteArray warningLine(const QString &text)
{
    return "warn " + oneLine(text).toUtf8() + "\n";
}

QByteArray okLine()
{
    return "ok\n";
}

QByteArray errorLine(const QString &code, const QString &message)
{
    return "error " + code.toUtf8() + " " + oneLine(message).toUtf8() + "\n";
}

AnswerLine parseAnswerLine(const QByteArray &line)
{
    AnswerLine answer;
    // Exact match: "ok " with trailing text is Malformed.
    if (line == "ok") {
        answer.kind = AnswerLine::Ok;
    } else if (line.startsWith("out ")) {
        answer.kind = AnswerLine::Output;
        answer.text = QString::fromUtf8(line.mid(4));
    } else if (line.startsWith("warn ")) {
        answer.kind = AnswerLine::Warning;
        answer.text = QString::fromUtf8(line.mid(5));
    } else if (line.startsWith("error ")) {
        const QByteArray rest = line.mid(6);
        const int space = rest.indexOf(' ');
        answer.code = QString::fromUtf8(space < 0 ? rest : rest.left(space));
        answer.text = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        // "error" followed by an empty code is Malformed, and a code with no message leaves the
        // text empty. Lines matching no prefix stay at the default Malformed kind.
        answer.kind = answer.code.isEmpty() ? AnswerLine::Malformed : AnswerLine::Error;
    }
    return answer;
}

int exitCodeOf(const QString &errorCode)
{
    // Refused codes are valid requests the instance turned down, and bad-request means the command
    // line built a request the instance rejects. Every other code, such as unknown-command,
    // bad-version, too-long or timeout, falls through to kUnreachable.
    if (errorCode == kNoHeadset)
        return scriptexit::kNoHeadset;
    if (errorCode == kUnknownMode || errorCode == kAmbiguousMode || errorCode == kNotSupported ||
        errorCode == kBusy || errorCode == kTooManyModes || errorCode == kNameInUse ||
        errorCode == kUnknownProgram)
        return scriptexit::kRefused;
    if (errorCode == kBadRequest)
        return scriptexit::kUsage;
    // The instance did not understand us: another version, or a fault on either side.
    return scriptexit::kUnreachable;
}

} // namespace scriptprotocol
