/*
 * Reads equaliser text files (Preamp, Filter and GraphicEQ lines) into an EqFile, turns them into
 * whole-dB band gains with notes for the user, and writes band gains back as such a file.
 * parseEqFile checks line by line and stops at the first error, giving its line number.
 * convertEqFile then picks one of three readings: a GraphicEQ curve sampled at the band centres;
 * exactly kBandCount peaking filters near the centres, whose gains are taken as they stand; or any
 * other filter set, whose combined biquad response is measured at the centres. importEqBytes and
 * readEqFile chain the two steps behind a size limit, and importNotes describes what the
 * conversion did.
 */
#include "profiles/eqfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <cmath>
#include <complex>

namespace eqfile
{

namespace
{

// Shelves written without a Q get the cookbook's slope 1, a Q of 1/sqrt(2).
const double kDefaultShelfQ = 0.7071;
// Beyond these the curve means nothing for a ten-band headset, and the arithmetic of the
// biquads stops being well behaved.
const double kMaxFilterGain = 60;
// parseFilter checks every Q against these bounds, whether it was read from the file or defaulted;
// kDefaultShelfQ lies inside them.
const double kMinQ = 0.01;
const double kMaxQ = 100;
// Fixed bands: a file's filter may sit this far from the band's centre (31 Hz for 30 Hz,
// 62 Hz for 60, 125 Hz for 120 ...).
const double kBandTolerance = 0.10;

struct LineError {
    QString message;
    int line = 0;
};

// Formats a value for error messages with at most six significant digits, so 1000.5 stays "1000.5"
// while 1234567 becomes "1.23457e+06".
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// A number with a decimal point (no exponent, no "nan" or "inf"); `thousands` also allows
// commas between groups of three digits before it ("1,000").
bool parseNumber(QString text, bool thousands, double &value)
{
    static const QRegularExpression plain(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)");
    // No sign is allowed here, so "-1,000" keeps its comma and then fails the plain pattern.
    static const QRegularExpression grouped(R"(^\d{1,3}(,\d{3})+(\.\d*)?$)");
    // Commas are removed only when the whole text fits the grouping: "1,000" becomes "1000", while
    // "1,00" keeps its comma and is rejected.
    if (thousands && grouped.match(text).hasMatch())
        text.remove(QLatin1Char(','));
    if (!plain.match(text).hasMatch())
        return false;
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// "Filter: ...", "Filter 3: ...", "Filter  3: ..."; anything after the colon.
bool filterLine(const QString &line, QString &rest)
{
    // "Filter" is matched case-sensitively, and the number and spaces before the colon are
    // optional, so "Filter3:" matches but "filter:" does not.
    static const QRegularExpression label(R"(^Filter\s*\d*\s*:(.*)$)");
    const QRegularExpressionMatch match = label.match(line);
    if (!match.hasMatch())
        return false;
    rest = match.captured(1);
    return true;
}

bool startsWithWord(const QString &line, const char *word, QString &rest)
{
    if (!line.startsWith(QLatin1String(word)))
        return false;
    // The rest keeps any leading spaces; every caller splits it on whitespace runs and skips empty
    // parts.
    rest = line.mid(int(qstrlen(word)));
    return true;
}

// One filter line after its label. Returns false with `error` set when it does not fit;
// `skipped` when it is OFF (or REW's unused "None").
bool parseFilter(const QString &rest, Filter &filter, bool &skipped, QString &error)
{
    const QStringList words = rest.split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
    skipped = false;
    // OFF returns before the type is read, so nothing after OFF on the line is checked.
    if (words.isEmpty() || (words[0].compare("ON", Qt::CaseInsensitive) != 0 &&
                            words[0].compare("OFF", Qt::CaseInsensitive) != 0)) {
        error = "a filter starts with ON or OFF";
        return false;
    }
    if (words[0].compare("OFF", Qt::CaseInsensitive) == 0) {
        skipped = true;
        return true;
    }
    if (words.size() < 2) {
        error = "the filter has no type";
        return false;
    }
    const QString type = words[1].toUpper();
    if (type == "NONE") {
        skipped = true;
        return true;
    }
    if (type == "PK")
        filter.kind = Filter::Peak;
    else if (type == "LSC" || type == "LS")
        filter.kind = Filter::LowShelf;
    else if (type == "HSC" || type == "HS")
        filter.kind = Filter::HighShelf;
    else {
        error = QString("filter type \"%1\" is not supported (PK, LSC, HSC, LS and HS are)").arg(words[1]);
        return false;
    }

    // Reads key and value pairs. Each key takes the next word as its number, then skips an
    // optional unit word. For "ON PK Fc 1000 Hz Gain -3.5 dB Q 1.41", i moves 2→4 (Fc, 1000, Hz),
    // then 5→7 (Gain, -3.5, dB), then 8→9 (Q, 1.41). A key given twice keeps its later value.
    bool hasFrequency = false, hasGain = false, hasQ = false;
    for (int i = 2; i < words.size(); ++i) {
        const QString key = words[i].toUpper();
        const char *unit = nullptr;
        double *target = nullptr;
        bool *seen = nullptr;
        if (key == "FC") {
            target = &filter.frequency;
            seen = &hasFrequency;
            unit = "HZ";
        } else if (key == "GAIN") {
            target = &filter.gain;
            seen = &hasGain;
            unit = "DB";
        } else if (key == "Q") {
            target = &filter.q;
            seen = &hasQ;
        } else {
            error = QString("unexpected \"%1\" in the filter (Fc, Gain and Q are expected)").arg(words[i]);
            return false;
        }
        // Only Fc allows thousands grouping, as in "Fc 1,000 Hz".
        if (i + 1 >= words.size() || !parseNumber(words[i + 1], key == "FC", *target)) {
            error = QString("%1 needs a number with a decimal point%2")
                        .arg(words[i], i + 1 < words.size() ? QString(", not \"%1\"").arg(words[i + 1]) : QString());
            return false;
        }
        *seen = true;
        ++i;
        // The unit word is optional and compared in upper case, so "hz", "Hz" and "HZ" are all
        // skipped.
        if (unit && i + 1 < words.size() && words[i + 1].toUpper() == QLatin1String(unit))
            ++i;
    }
    if (!hasFrequency) {
        error = "the filter has no Fc";
        return false;
    }
    if (!hasGain) {
        error = "the filter has no Gain";
        return false;
    }
    if (!hasQ && filter.kind == Filter::Peak) {
        error = "a PK filter needs a Q";
        return false;
    }
    // Shelves without a Q get the default, while a peak without one was already rejected above.
    if (!hasQ)
        filter.q = kDefaultShelfQ;
    // The frequency must be above 0 and below half of kSampleRate; the biquad arithmetic relies on
    // that range.
    if (filter.frequency <= 0 || filter.frequency >= kSampleRate / 2) {
        error = QString("Fc %1 Hz is outside 0 to %2 Hz").arg(number(filter.frequency)).arg(kSampleRate / 2);
        return false;
    }
    if (std::abs(filter.gain) > kMaxFilterGain) {
        error = QString("Gain %1 dB is beyond %2 dB").arg(number(filter.gain)).arg(kMaxFilterGain);
        return false;
    }
    if (filter.q < kMinQ || filter.q > kMaxQ) {
        error = QString("Q %1 is outside %2 to %3").arg(number(filter.q)).arg(kMinQ).arg(kMaxQ);
        return false;
    }
    return true;
}

// Reads a GraphicEQ curve of "<Hz> <dB>" points separated by ";". Points are appended to `curve`
// in place, and the first bad point stops the read.
bool parseCurve(const QString &rest, std::vector<CurvePoint> &curve, QString &error)
{
    for (const QString &part : rest.split(QLatin1Char(';'))) {
        const QStringList words = part.split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue; // a trailing ";"
        CurvePoint point;
        if (words.size() != 2 || !parseNumber(words[0], false, point.frequency) ||
            !parseNumber(words[1], false, point.gain)) {
            error = QString("\"%1\" is no point \"<Hz> <dB>\"").arg(part.trimmed().left(40));
            return false;
        }
        if (point.frequency <= 0) {
            error = QString("frequency %1 Hz is not above 0").arg(number(point.frequency));
            return false;
        }
        if (std::abs(point.gain) > kMaxFilterGain) {
            error = QString("gain %1 dB is beyond %2 dB").arg(number(point.gain)).arg(kMaxFilterGain);
            return false;
        }
        // Frequencies must rise strictly. curveAt needs this for its binary search, and because an
        // equal pair would make it divide by log(1) = 0.
        if (!curve.empty() && point.frequency <= curve.back().frequency) {
            error = QString("frequencies must rise: %1 Hz after %2 Hz")
                        .arg(number(point.frequency), number(curve.back().frequency));
            return false;
        }
        curve.push_back(point);
    }
    if (curve.empty()) {
        error = "GraphicEQ without points";
        return false;
    }
    return true;
}

// Builds a result that carries only the error message and its line; the parsed file is left empty.
ParseResult failed(const QString &error, int line)
{
    ParseResult result;
    result.error = error;
    result.line = line;
    return result;
}

// These are the unnormalised coefficients. b0 to b2 form the numerator and a0 to a2 the
// denominator of H(z). filtersResponse divides the whole polynomials, so no division by a0 is
// needed.
struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

// The Audio EQ Cookbook's peaking and shelving filters.
Biquad biquadOf(const Filter &filter)
{
    // The amplitude is A = 10^(gain/40), the square root of the linear gain; a 6 dB filter gives A
    // ≈ 1.41.
    const double a = std::pow(10.0, filter.gain / 40);
    const double w0 = 2 * M_PI * filter.frequency / kSampleRate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * filter.q);
    // Only the two shelf formulas use this term.
    const double root = 2 * std::sqrt(a) * alpha;
    switch (filter.kind) {
    case Filter::Peak:
        return {1 + alpha * a, -2 * cosw, 1 - alpha * a, 1 + alpha / a, -2 * cosw, 1 - alpha / a};
    case Filter::LowShelf:
        return {a * ((a + 1) - (a - 1) * cosw + root), 2 * a * ((a - 1) - (a + 1) * cosw),
                a * ((a + 1) - (a - 1) * cosw - root), (a + 1) + (a - 1) * cosw + root,
                -2 * ((a - 1) + (a + 1) * cosw), (a + 1) + (a - 1) * cosw - root};
    case Filter::HighShelf:
        return {a * ((a + 1) + (a - 1) * cosw + root), -2 * a * ((a - 1) + (a + 1) * cosw),
                a * ((a + 1) + (a - 1) * cosw - root), (a + 1) - (a - 1) * cosw + root,
                2 * ((a - 1) - (a + 1) * cosw), (a + 1) - (a - 1) * cosw - root};
    }
    // Any kind outside the switch gets the identity filter, which adds 0 dB at every frequency.
    return {1, 0, 0, 1, 0, 0};
}

// Ten peaking filters, one near each band centre: the file was made for a ten-band
// equaliser, and its gains are the bands' gains as they stand.
bool fixedBands(const std::vector<Filter> &filters, std::array<double, kBandCount> &gains)
{
    if (filters.size() != std::size_t(kBandCount))
        return false;
    // The file may list its filters in any order, so they are sorted by frequency. Band 0 then
    // takes the lowest filter.
    std::vector<Filter> sorted = filters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Filter &a, const Filter &b) { return a.frequency < b.frequency; });
    for (int band = 0; band < kBandCount; ++band) {
        const Filter &filter = sorted[std::size_t(band)];
        // A filter may be off its centre by at most kBandTolerance of it, so 31 Hz fits a 30 Hz
        // band (1 ≤ 3). Q is not looked at.
        if (filter.kind != Filter::Peak ||
            std::abs(filter.frequency - kBandCentres[std::size_t(band)]) > kBandTolerance * kBandCentres[std::size_t(band)])
            return false;
        gains[std::size_t(band)] = filter.gain;
    }
    return true;
}

// Holds the end gains flat beyond the first and last points. Between two points it interpolates
// linearly in log frequency: with 100 Hz at 0 dB and 400 Hz at 6 dB, 200 Hz gives t = log 2 / log
// 4 = 0.5, so 3 dB. The curve must be non-empty, which parseCurve guarantees.
double curveAt(const std::vector<CurvePoint> &curve, double frequency)
{
    if (frequency <= curve.front().frequency)
        return curve.front().gain;
    if (frequency >= curve.back().frequency)
        return curve.back().gain;
    // The frequency lies strictly between the first and last points, so upper is neither the first
    // nor the end iterator, and upper - 1 is valid.
    const auto upper = std::upper_bound(curve.begin(), curve.end(), frequency,
                                        [](double f, const CurvePoint &point) { return f < point.frequency; });
    const CurvePoint &right = *upper;
    const CurvePoint &left = *(upper - 1);
    const double t = std::log(frequency / left.frequency) / std::log(right.frequency / left.frequency);
    return left.gain + t * (right.gain - left.gain);
}

QString signedDb(double value)
{
    // "-0.0" helps nobody.
    const double shown = std::abs(value) < 0.05 ? 0.0 : value;
    // Always one decimal with no "+" sign, so 3 shows as "3.0" and -0.04 as "0.0".
    return QString::number(shown, 'f', 1);
}

} // namespace

ParseResult parseEqFile(const QByteArray &bytes)
{
    ParseResult result;
    EqFile &file = result.file;
    QByteArray text = bytes;
    // A UTF-8 byte order mark at the start is dropped, so the first line can still match "Preamp:"
    // or "Filter".
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    // Lines are split on '\n' only; a trailing '\r' from Windows line ends is removed by trimmed()
    // below.
    const QList<QByteArray> lines = text.split('\n');
    int curveLine = 0;
    int firstFilterLine = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        QTextCodec::ConverterState state;
        QString line = utf8->toUnicode(lines[i].constData(), lines[i].size(), &state);
        // remainingChars also catches a multi-byte character cut off at the end of the line.
        if (state.invalidChars > 0 || state.remainingChars > 0)
            return failed("not UTF-8 text", lineNumber);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;

        QString rest;
        QString error;
        if (startsWithWord(line, "Preamp:", rest)) {
            QStringList words = rest.split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
            double preamp = 0;
            if (words.size() == 2 && words[1].compare("dB", Qt::CaseInsensitive) == 0)
                words.removeLast();
            else if (words.size() == 1 && words[0].endsWith("dB", Qt::CaseInsensitive))
                words[0].chop(2); // "-6.9dB"
            if (words.size() != 1 || !parseNumber(words[0], false, preamp))
                return failed("Preamp needs a number with a decimal point and \"dB\"", lineNumber);
            file.hasPreamp = true;
            // Several Preamp lines add up: -3 dB and -2.5 dB give -5.5.
            file.preamp += preamp;
        } else if (startsWithWord(line, "GraphicEQ:", rest)) {
            // The two order checks together allow one GraphicEQ line, with no active filter before
            // or after it.
            if (curveLine)
                return failed(QString("a second GraphicEQ line (the first is line %1)").arg(curveLine), lineNumber);
            if (firstFilterLine)
                return failed(QString("a GraphicEQ curve after filters (line %1): one file holds one or the other")
                                  .arg(firstFilterLine),
                              lineNumber);
            if (!parseCurve(rest, file.curve, error))
                return failed(error, lineNumber);
            curveLine = lineNumber;
        } else if (filterLine(line, rest)) {
            Filter filter;
            bool skipped = false;
            if (!parseFilter(rest, filter, skipped, error))
                return failed(error, lineNumber);
            // Skipped filters return before the mix check, so OFF and None filters may stand
            // beside a GraphicEQ curve.
            if (skipped)
                continue;
            if (curveLine)
                return failed(QString("a filter after a GraphicEQ curve (line %1): one file holds one or the other")
                                  .arg(curveLine),
                              lineNumber);
            if (!firstFilterLine)
                firstFilterLine = lineNumber;
            filter.line = lineNumber;
            file.filters.push_back(filter);
        }
    }
    // Here neither a curve nor an active filter was found. The file still passes if any line is a
    // Filter line, all of them OFF or None. convertEqFile then reads it as parametric with no
    // filters, which gives 0 dB on every band.
    if (!curveLine && !firstFilterLine) {
        // A file of OFF filters only is a flat equaliser, still one of the formats.
        bool anyFilter = false;
        for (const QByteArray &bytesOfLine : lines) {
            QString rest;
            anyFilter = anyFilter || filterLine(QString::fromUtf8(bytesOfLine).trimmed(), rest);
        }
        if (!anyFilter)
            return failed("no Filter or GraphicEQ line: not an Equalizer APO or AutoEq file", 0);
    }
    result.ok = true;
    return result;
}

// Evaluates each biquad's H(z) at z = e^{jw} and adds their magnitudes in dB. That equals the
// response of the filters in series.
double filtersResponse(const std::vector<Filter> &filters, double frequency)
{
    const double w = 2 * M_PI * frequency / kSampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w); // z^-1 on the unit circle
    const std::complex<double> z2 = z1 * z1;
    double db = 0;
    for (const Filter &filter : filters) {
        const Biquad q = biquadOf(filter);
        const std::complex<double> h = (q.b0 + q.b1 * z1 + q.b2 * z2) / (q.a0 + q.a1 * z1 + q.a2 * z2);
        db += 20 * std::log10(std::abs(h));
    }
    return db;
}

int roundedGain(double gain)
{
    const double rounded = std::round(gain); // halves away from zero
    // Rounds first, then clamps: 12.6 rounds to 13 and is then held at kMaxGain.
    return int(std::clamp(rounded, double(kMinGain), double(kMaxGain)));
}

Conversion convertEqFile(const EqFile &file)
{
    Conversion conversion;
    // A curve is tried first, then the fixed-band reading; any other filter set is read as
    // parametric. parseEqFile never gives a file both a curve and filters.
    if (!file.curve.empty()) {
        conversion.method = Method::Graphic;
        for (int band = 0; band < kBandCount; ++band)
            conversion.exact[std::size_t(band)] = curveAt(file.curve, kBandCentres[std::size_t(band)]);
        // Such curves carry their headroom inside: the loudest band becomes 0 dB.
        const double loudest = *std::max_element(conversion.exact.begin(), conversion.exact.end());
        // Shifts the whole curve so its loudest band sits at 0 dB: band values of 3 and -2 become
        // 0 and -5.
        for (double &gain : conversion.exact)
            gain -= loudest;
    } else if (fixedBands(file.filters, conversion.exact)) {
        conversion.method = Method::FixedBand;
    } else {
        conversion.method = Method::Parametric;
        for (int band = 0; band < kBandCount; ++band)
            conversion.exact[std::size_t(band)] = filtersResponse(file.filters, kBandCentres[std::size_t(band)]);
    }
    for (int band = 0; band < kBandCount; ++band) {
        const double exact = conversion.exact[std::size_t(band)];
        const int gain = roundedGain(exact);
        conversion.gains.push_back(gain);
        // A band counts as clamped only when clamping changed its rounded value. For example, an
        // exact 14.2 gives a gain of kMaxGain instead of 14.
        if (gain != int(std::round(exact)))
            conversion.clampedBands.push_back(band);
    }
    return conversion;
}

QString bandName(int band)
{
    if (band < 0 || band >= kBandCount)
        return QString();
    const double centre = kBandCentres[std::size_t(band)];
    // The centre goes through arg's default number format, so 1000 shows as "1 kHz" and 16000 as
    // "16 kHz".
    return centre >= 1000 ? QString("%1 kHz").arg(centre / 1000) : QString("%1 Hz").arg(centre);
}

Import importEqBytes(const QByteArray &bytes)
{
    Import import;
    // The size is checked before parsing; the message shows the limit in whole MiB by shifting
    // away 20 bits.
    if (bytes.size() > kMaxFileBytes) {
        import.error = QString("larger than %1 MiB: not an equaliser file").arg(kMaxFileBytes >> 20);
        return import;
    }
    const ParseResult parsed = parseEqFile(bytes);
    if (!parsed.ok) {
        import.error = parsed.line > 0 ? QString("line %1: %2").arg(parsed.line).arg(parsed.error) : parsed.error;
        return import;
    }
    import.ok = true;
    import.file = parsed.file;
    import.conversion = convertEqFile(parsed.file);
    return import;
}

Import readEqFile(const QString &path)
{
    Import import;
    const QFileInfo info(path);
    QFile file(path);
    if (info.isDir()) {
        import.error = path + ": is a folder";
        return import;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        import.error = QString("%1: cannot read it: %2").arg(path, file.errorString());
        return import;
    }
    // One byte past the limit tells a file that is too large, whatever its size claims.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        import.error = QString("%1: cannot read it: %2").arg(path, file.errorString());
        return import;
    }
    import = importEqBytes(bytes);
    // Only errors from the import step get the path here; the earlier errors already begin with
    // it.
    if (!import.ok)
        import.error = path + ": " + import.error;
    return import;
}

QString modeNameOf(const QString &path)
{
    // Drops only the last suffix, so "bass.boost.txt" gives "bass.boost". The name is trimmed
    // again after the cut so it does not end in a space.
    return QFileInfo(path).completeBaseName().trimmed().left(kMaxNameLength).trimmed();
}

QStringList importNotes(const Import &import)
{
    QStringList notes;
    const Conversion &conversion = import.conversion;
    switch (conversion.method) {
    case Method::FixedBand:
        notes << "read as: fixed-band EQ, each filter's gain on its band";
        break;
    case Method::Parametric:
        notes << QString("read as: parametric EQ of %1 filters, their response at the band centres")
                     .arg(import.file.filters.size());
        break;
    case Method::Graphic:
        notes << QString("read as: GraphicEQ curve of %1 points at the band centres, the loudest band at 0 dB")
                     .arg(import.file.curve.size());
        break;
    }
    if (import.file.hasPreamp)
        notes << QString("preamp %1 dB not applied: the headset has no preamp").arg(signedDb(import.file.preamp));
    if (!conversion.clampedBands.empty()) {
        QStringList bands;
        for (const int band : conversion.clampedBands)
            bands << QString("%1 (%2 dB)").arg(bandName(band), signedDb(conversion.exact[std::size_t(band)]));
        notes << "clamped to -12..+12 dB: " + bands.join(", ");
    }
    return notes;
}

QByteArray exportEqFile(const QString &title, const std::vector<int> &gains)
{
    // Starts at 0, so the preamp cancels only boosts: gains of 4 and -6 give "Preamp: -4.0 dB",
    // and all cuts give "Preamp: 0.0 dB".
    int loudest = 0;
    for (const int gain : gains)
        loudest = std::max(loudest, gain);
    // Line breaks in the title are turned into spaces, so the title stays one '#' line, which
    // parseEqFile skips.
    QString text = "# " + QString(title).replace('\n', ' ').replace('\r', ' ') + "\n";
    text += QString("Preamp: %1 dB\n").arg(signedDb(-loudest));
    for (int band = 0; band < kBandCount; ++band) {
        // Bands beyond the given gains are written at 0 dB.
        const int gain = std::size_t(band) < gains.size() ? gains[std::size_t(band)] : 0;
        // Writes kBandCount PK filters exactly on the band centres, so reading the file back takes
        // the fixed-band path and gives back the same gains.
        text += QString("Filter %1: ON PK Fc %2 Hz Gain %3 dB Q 1.41\n")
                    .arg(band + 1)
                    .arg(kBandCentres[std::size_t(band)])
                    .arg(signedDb(gain));
    }
    return text.toUtf8();
}

} // namespace eqfile
