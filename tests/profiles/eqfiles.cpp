// Equaliser files: what the parser takes and refuses, and the ten gains the converter makes,
// checked against values worked out here, not by the code under test: the Audio EQ
// Cookbook's own magnitude formula for filters, hand-computed interpolations for curves.
#include "profilestest.h"

#include "profiles/eqfile.h"

#include <QtTest>

#include <cmath>

// Lets the "gains" columns of the data tables hold std::vector<int>. QTest::addColumn and QFETCH
// keep row values in QVariant, which needs the type registered as a metatype.
Q_DECLARE_METATYPE(std::vector<int>)

using namespace eqfile;

namespace
{

// The sample rate at which the cookbook formula below is evaluated. Half of it, 24000 Hz, is the
// upper bound that the parser's Fc range error names.
const double kFs = 48000;

// One line per filter "PK 1000 6 1.41 @3" and per point "20:-8.2", then the preamp.
QString describe(const EqFile &file)
{
    QStringList parts;
    // The array is indexed by Filter::kind, so it relies on the kinds being ordered peak, low
    // shelf, high shelf. LSC and HSC filters print as LS and HS, as the AutoEq row expects.
    const char *kinds[] = {"PK", "LS", "HS"};
    // QString::arg(double) prints up to six significant digits with no trailing zeros. So Q 0.70
    // reads "0.7", Gain 1.0 reads "1", and "1,250" parsed as 1250 reads "1250".
    for (const Filter &filter : file.filters)
        parts << QString("%1 %2 %3 %4 @%5")
                     .arg(kinds[filter.kind])
                     .arg(filter.frequency)
                     .arg(filter.gain)
                     .arg(filter.q)
                     .arg(filter.line);
    QStringList points;
    for (const CurvePoint &point : file.curve)
        points << QString("%1:%2").arg(point.frequency).arg(point.gain);
    // The curve part is left out when there are no points, so a file of filters only shows no
    // "curve" text.
    if (!points.isEmpty())
        parts << "curve " + points.join(' ');
    // This goes by hasPreamp and not by the value, so "Preamp: 0 dB" would still print "preamp 0".
    // A summed preamp of -1.5 and -2 prints "preamp -3.5".
    if (file.hasPreamp)
        parts << QString("preamp %1").arg(file.preamp);
    // A file with no ON filters, no points and no preamp gives the empty string that the "only OFF
    // filters" row expects.
    return parts.join(" | ");
}

// The cookbook's closed form of a biquad's magnitude on the unit circle,
//   |H|^2 = ((b0+b1+b2)^2 - 4(b0b1 + 4b0b2 + b1b2)phi + 16b0b2phi^2)
//         / ((a0+a1+a2)^2 - 4(a0a1 + 4a0a2 + a1a2)phi + 16a0a2phi^2),  phi = sin^2(w/2),
// with the coefficients as the cookbook lists them for peaking and shelving filters. The
// code under test evaluates the transfer function with complex numbers instead.
double cookbookDb(const QString &kind, double f0, double gainDb, double q, double f)
{
    // A is the amplitude ratio of half the dB gain, as the cookbook defines it. For 6 dB, A =
    // 10^0.15 ≈ 1.4125.
    const double A = std::pow(10, gainDb / 40);
    // This is the centre as an angle per sample. At 1000 Hz it is 2π·1000/48000 ≈ 0.1309 rad.
    const double w0 = 2 * M_PI * f0 / kFs;
    // The cookbook's alpha in its Q form. At 1000 Hz with Q 4 it is sin(0.1309)/8 ≈ 0.01632.
    const double alpha = std::sin(w0) / (2 * q);
    const double c = std::cos(w0);
    double b0, b1, b2, a0, a1, a2;
    // For the peaking filter b1 equals a1, and at w = w0 the ratio reduces to A², which is exactly
    // the gain in dB. The shapes test relies on this.
    if (kind == "PK") {
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
    } else if (kind == "LS") {
        b0 = A * ((A + 1) - (A - 1) * c + 2 * std::sqrt(A) * alpha);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - 2 * std::sqrt(A) * alpha);
        a0 = (A + 1) + (A - 1) * c + 2 * std::sqrt(A) * alpha;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - 2 * std::sqrt(A) * alpha;
    } else {
        b0 = A * ((A + 1) + (A - 1) * c + 2 * std::sqrt(A) * alpha);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - 2 * std::sqrt(A) * alpha);
        a0 = (A + 1) - (A - 1) * c + 2 * std::sqrt(A) * alpha;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - 2 * std::sqrt(A) * alpha;
    }
    // phi = sin²(w/2) with w = 2πf/kFs, hence π·f/kFs. At 1000 Hz, sin(0.06545)² ≈ 0.004278.
    const double phi = std::pow(std::sin(M_PI * f / kFs), 2);
    const double num = std::pow(b0 + b1 + b2, 2) - 4 * (b0 * b1 + 4 * b0 * b2 + b1 * b2) * phi + 16 * b0 * b2 * phi * phi;
    const double den = std::pow(a0 + a1 + a2, 2) - 4 * (a0 * a1 + 4 * a0 * a2 + a1 * a2) * phi + 16 * a0 * a2 * phi * phi;
    // num/den is |H|², a power ratio, so 10·log10 gives dB. Summing these over filters models
    // cascaded biquads, whose magnitudes multiply.
    return 10 * std::log10(num / den);
}

// The expected exact gains for rows whose result must be all zero: flat files and curves that the
// shift brings to 0 dB everywhere.
const QList<double> kFlat{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The band centres in band order, 0 (30 Hz) to 9 (16 kHz). The cookbook sums are evaluated here,
// and the export test expects the filters written at these frequencies.
const double kCentres[kBandCount] = {30, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000};

// An AutoEq "ParametricEQ" export, as published for a pair of open headphones.
const QByteArray kParametric = "Preamp: -6.2 dB\n"
                               "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\n"
                               "Filter 2: ON PK Fc 157 Hz Gain -3.1 dB Q 0.32\n"
                               "Filter 3: ON PK Fc 2670 Hz Gain 3.6 dB Q 1.66\n"
                               "Filter 4: ON PK Fc 5439 Hz Gain -2.3 dB Q 3.67\n"
                               "Filter 5: ON HSC Fc 10000 Hz Gain -1.2 dB Q 0.70\n"
                               "Filter 6: ON PK Fc 1,250 Hz Gain 0.8 dB Q 2.00\n";

// The default centres are AutoEq's (31, 62, 125 Hz …) and not the headset's own. One PK filter
// with Q 1.41 is written per gain, so passing nine gains gives nine filters. centres needs at
// least gains.size() entries.
QByteArray fixedBandFile(const QList<double> &gains, const QList<double> &centres = {31, 62, 125, 250, 500, 1000,
                                                                                      2000, 4000, 8000, 16000})
{
    QByteArray text = "Preamp: -3.0 dB\n";
    for (int i = 0; i < gains.size(); ++i)
        text += QString("Filter %1: ON PK Fc %2 Hz Gain %3 dB Q 1.41\n").arg(i + 1).arg(centres[i]).arg(gains[i]).toUtf8();
    return text;
}

// Data rows cannot stream a braced list directly, so this turns one into the std::vector<int> that
// the gains columns hold.
std::vector<int> ints(std::initializer_list<int> values)
{
    return std::vector<int>(values);
}

} // namespace

void ProfilesTest::eqFileParsing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Either the parsed file written by describe() or the error with its line number, so a row
    // checks both a success and a failure in one string.
    QTest::addColumn<QString>("parsed"); // describe(), or "error <line>: <message>"
    const QString notAFile = "error 0: no Filter or GraphicEQ line: not an Equalizer APO or AutoEq file";

    QTest::newRow("AutoEq ParametricEQ with shelves and a thousands comma")
        << kParametric
        << "LS 105 5.5 0.7 @2 | PK 157 -3.1 0.32 @3 | PK 2670 3.6 1.66 @4 | PK 5439 -2.3 3.67 @5 | HS 10000 -1.2 0.7 @6 "
           "| PK 1250 0.8 2 @7 | preamp -6.2";
    QTest::newRow("AutoEq GraphicEQ") << QByteArray("GraphicEQ: 20 -8.2; 21 -8.1; 22.5 -7.9; 19500 -20.3\n")
                                      << "curve 20:-8.2 21:-8.1 22.5:-7.9 19500:-20.3";
    // Neither a space after the colon nor a trailing semicolon is needed. The empty item after the
    // last ";" yields no point.
    QTest::newRow("GraphicEQ with a trailing semicolon and no spaces")
        << QByteArray("GraphicEQ:20 1;1000 0;") << "curve 20:1 1000:0";
    QTest::newRow("comments and lines of other commands are ignored")
        << QByteArray("# made by hand\nDevice: Speakers\nChannel: L\nhello world\nFilters are fun\n"
                      "Filter 1: ON PK Fc 100 Hz Gain 1.0 dB Q 1.0\n#Filter 2: ON PK Fc 200 Hz Gain 9 dB Q 1\n")
        << "PK 100 1 1 @6";
    // A REW "None" filter has no type fields, yet unlike the "no type" row below it causes no
    // error.
    QTest::newRow("OFF filters and REW's unused None filters are skipped")
        << QByteArray("Filter 1: OFF PK Fc 100 Hz Gain 1.0 dB Q 1.0\nFilter 2: ON None\n"
                      "Filter 3: ON PK Fc 300 Hz Gain -2.5 dB Q 2.0\n")
        << "PK 300 -2.5 2 @3";
    // An OFF filter still counts as a Filter line: there is no "not an Equalizer APO" error, only
    // an empty result. Compare the comment-and-preamp row, which has no filter line.
    QTest::newRow("only OFF filters: a flat file") << QByteArray("Filter 1: OFF PK Fc 100 Hz Gain 1.0 dB Q 1.0\n") << "";
    // The filter number in the label plays no part. "Filter:" without a number is accepted and
    // reported at its file line, 2.
    QTest::newRow("REW's spacing and a label without a number")
        << QByteArray("Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\nFilter: ON PK Fc 90 Hz Gain 1 dB Q 1\n")
        << "PK 63 -5 4 @1 | PK 90 1 1 @2";
    // Shelves may omit Q, and then take 0.7071. "Hz" and "dB" after the numbers are optional.
    QTest::newRow("shelves without a Q and without units")
        << QByteArray("Filter 1: ON LS Fc 80 Gain 4.0\nFilter 2: ON HS Fc 9000 Hz Gain -3.0 dB\n")
        << "LS 80 4 0.7071 @1 | HS 9000 -3 0.7071 @2";
    QTest::newRow("keywords in other letter case") << QByteArray("Filter 1: on pk fc 100 hz gain 1.5 db q 0.5\n")
                                                   << "PK 100 1.5 0.5 @1";
    QTest::newRow("Windows line ends and a byte-order mark")
        << QByteArray("\xEF\xBB\xBFPreamp: -1.5 dB\r\nFilter 1: ON PK Fc 50 Hz Gain 1.0 dB Q 1.0\r\n")
        << "PK 50 1 1 @2 | preamp -1.5";
    // Preamps sum: -1.5 + -2 = -3.5. "-2dB" is accepted with the unit attached.
    QTest::newRow("Preamp lines add up, one without a space before dB")
        << QByteArray("Preamp: -1.5 dB\nPreamp: -2dB\nGraphicEQ: 100 0\n") << "curve 100:0 | preamp -3.5";
    QTest::newRow("UTF-8 in a comment") << QByteArray("# Kl\xc3\xa4nge\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\n")
                                        << "PK 100 1 1 @2";

    QTest::newRow("empty file") << QByteArray() << notAFile;
    QTest::newRow("only a comment and a preamp") << QByteArray("# nothing\nPreamp: -3 dB\n") << notAFile;
    QTest::newRow("a JSON file") << QByteArray("{\"currentMode\": []}\n") << notAFile;
    QTest::newRow("not UTF-8 on line 2") << QByteArray("# fine\n# caf\xe9\nFilter 1: ON PK Fc 1 Hz Gain 1 dB Q 1\n")
                                         << "error 2: not UTF-8 text";
    // A multi-byte sequence cut off at the end of the text is reported on the last line, the one
    // after the final newline.
    QTest::newRow("a cut-off UTF-8 sequence at the end") << QByteArray("GraphicEQ: 100 0\n\xc3") << "error 2: not UTF-8 text";
    // The first filter is valid, yet the whole file is refused at the line of the unsupported
    // type.
    QTest::newRow("a filter type the headset cannot follow")
        << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON LP Fc 100 Hz Q 0.7\n")
        << "error 2: filter type \"LP\" is not supported (PK, LSC, HSC, LS and HS are)";
    QTest::newRow("a filter neither ON nor OFF") << QByteArray("Filter 1: PK Fc 100 Hz Gain 1 dB Q 1\n")
                                                 << "error 1: a filter starts with ON or OFF";
    QTest::newRow("a filter without a type") << QByteArray("Filter 1: ON\n") << "error 1: the filter has no type";
    // This row and those after it use one message form for malformed numbers. Letters, a decimal
    // comma, a misplaced thousands comma, an exponent, nan and inf are all refused.
    QTest::newRow("letters for Fc") << QByteArray("Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1\n")
                                    << "error 1: Fc needs a number with a decimal point, not \"abc\"";
    QTest::newRow("a decimal comma in Gain") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 3,5 dB Q 1\n")
                                             << "error 1: Gain needs a number with a decimal point, not \"3,5\"";
    QTest::newRow("a misplaced thousands comma") << QByteArray("Filter 1: ON PK Fc 10,00 Hz Gain 3 dB Q 1\n")
                                                 << "error 1: Fc needs a number with a decimal point, not \"10,00\"";
    QTest::newRow("an exponent") << QByteArray("Filter 1: ON PK Fc 1e3 Hz Gain 3 dB Q 1\n")
                                 << "error 1: Fc needs a number with a decimal point, not \"1e3\"";
    QTest::newRow("nan") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain nan dB Q 1\n")
                         << "error 1: Gain needs a number with a decimal point, not \"nan\"";
    QTest::newRow("inf") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q inf\n")
                         << "error 1: Q needs a number with a decimal point, not \"inf\"";
    // The message quotes no token when the line ends right after "Q".
    QTest::newRow("Q at the end of the line without a number") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q\n")
                                                               << "error 1: Q needs a number with a decimal point";
    QTest::newRow("a bandwidth instead of a Q")
        << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB BW Oct 1.0\n")
        << "error 1: unexpected \"BW\" in the filter (Fc, Gain and Q are expected)";
    // Only shelves get a default Q. A peak without one is an error.
    QTest::newRow("PK without a Q") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB\n") << "error 1: a PK filter needs a Q";
    QTest::newRow("without Fc") << QByteArray("Filter 1: ON PK Gain 1 dB Q 1\n") << "error 1: the filter has no Fc";
    QTest::newRow("without Gain") << QByteArray("Filter 1: ON PK Fc 100 Hz Q 1\n") << "error 1: the filter has no Gain";
    // The Fc range excludes both ends: 0 Hz here and 24000 Hz in the next row.
    QTest::newRow("Fc 0") << QByteArray("Filter 1: ON PK Fc 0 Hz Gain 1 dB Q 1\n")
                          << "error 1: Fc 0 Hz is outside 0 to 24000 Hz";
    // "24,000" passes the thousands-comma rule and reads as 24000. It is then refused by the
    // range, and the message prints the number without the comma.
    QTest::newRow("Fc at half the rate") << QByteArray("Filter 1: ON PK Fc 24,000 Hz Gain 1 dB Q 1\n")
                                         << "error 1: Fc 24000 Hz is outside 0 to 24000 Hz";
    // Q must lie in 0.01..100, so a negative Q fails the range check rather than the number
    // format.
    QTest::newRow("a negative Q") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q -1\n")
                                  << "error 1: Q -1 is outside 0.01 to 100";
    // 61 dB passes the number format, but the gain limit is 60 dB in either direction.
    QTest::newRow("a gain past 60 dB") << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 61 dB Q 1\n")
                                       << "error 1: Gain 61 dB is beyond 60 dB";
    // A Preamp line needs a number followed by "dB". A bad Preamp is an error even though the file
    // has a valid curve.
    QTest::newRow("Preamp in another unit") << QByteArray("Preamp: 0.5 x\nGraphicEQ: 100 0\n")
                                            << "error 1: Preamp needs a number with a decimal point and \"dB\"";
    QTest::newRow("Preamp without a number") << QByteArray("Preamp: loud\nGraphicEQ: 100 0\n")
                                             << "error 1: Preamp needs a number with a decimal point and \"dB\"";
    QTest::newRow("GraphicEQ with a point of one number") << QByteArray("GraphicEQ: 20 -1; 30; 40 -2\n")
                                                          << "error 1: \"30\" is no point \"<Hz> <dB>\"";
    QTest::newRow("GraphicEQ without points") << QByteArray("GraphicEQ:\n") << "error 1: GraphicEQ without points";
    // Curve frequencies must strictly rise. The message names the offending point and the one
    // before it, 50 after 100.
    QTest::newRow("GraphicEQ frequencies falling") << QByteArray("GraphicEQ: 20 -1; 100 0; 50 1\n")
                                                   << "error 1: frequencies must rise: 50 Hz after 100 Hz";
    QTest::newRow("GraphicEQ at 0 Hz") << QByteArray("GraphicEQ: 0 -1; 100 0\n")
                                       << "error 1: frequency 0 Hz is not above 0";
    QTest::newRow("two GraphicEQ lines") << QByteArray("GraphicEQ: 20 0\n\nGraphicEQ: 30 0\n")
                                         << "error 3: a second GraphicEQ line (the first is line 1)";
    QTest::newRow("filters, then a curve")
        << QByteArray("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nGraphicEQ: 20 0\n")
        << "error 2: a GraphicEQ curve after filters (line 1): one file holds one or the other";
    QTest::newRow("a curve, then filters")
        << QByteArray("GraphicEQ: 20 0\nFilter 1: OFF PK Fc 100 Hz Gain 1 dB Q 1\nFilter 2: ON PK Fc 100 Hz Gain 1 dB Q 1\n")
        << "error 3: a filter after a GraphicEQ curve (line 1): one file holds one or the other";
}

void ProfilesTest::eqFileParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, parsed);
    const ParseResult result = parseEqFile(bytes);
    // A failed parse is compared by its line and message only. A successful one is compared by
    // describe(), so a row fixes both at once.
    QCOMPARE(result.ok ? describe(result.file) : QString("error %1: %2").arg(result.line).arg(result.error), parsed);
}

// The size limit and the file itself: the message names the file and the line.
void ProfilesTest::eqFileReading_data()
{
    QTest::addColumn<QByteArray>("bytes"); // "<folder>" for a folder, "<none>" for no file
    QTest::addColumn<QString>("error");     // after "<path>: "; empty when it imports
    const QByteArray line = "Filter 1: ON PK Fc 100 Hz Gain 1.0 dB Q 1.0\n";
    // The sum is built to hit the limit exactly. For a filter line of L bytes, the total is L + 1
    // ("#") + (kMaxFileBytes − L − 2) + 1 ("\n") = kMaxFileBytes.
    QByteArray atLimit = line;
    atLimit += "#" + QByteArray(int(kMaxFileBytes) - atLimit.size() - 2, 'x') + "\n";
    // The limit is inclusive: a file of exactly kMaxFileBytes imports, and one byte more is
    // refused.
    QTest::newRow("exactly 1 MiB") << atLimit << "";
    QTest::newRow("1 MiB and a byte") << atLimit + "\n" << "larger than 1 MiB: not an equaliser file";
    QTest::newRow("a malformed line") << QByteArray("# a\n# b\nFilter 1: ON PK Fc 100 Hz Gain 1.0 dB\n")
                                      << "line 3: a PK filter needs a Q";
    // The text after "cannot read it:" is the system's own error string for a missing file.
    QTest::newRow("no such file") << QByteArray("<none>") << "cannot read it: No such file or directory";
    QTest::newRow("a folder") << QByteArray("<folder>") << "is a folder";
}

void ProfilesTest::eqFileReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = presetDir() + "/curve.txt";
    // The folder is created at the very path that readEqFile is given, so it is asked to read a
    // directory.
    if (bytes == "<folder>")
        QVERIFY(QDir().mkpath(path));
    else if (bytes != "<none>")
        writePreset("curve.txt", bytes);
    // Each error is expected with the file's path and ": " in front, as the column comment says. A
    // successful import has an empty error.
    const Import import = readEqFile(path);
    QCOMPARE(import.ok, error.isEmpty());
    QCOMPARE(import.error, error.isEmpty() ? QString() : path + ": " + error);
}

// The ten gains of each kind of file. Parametric rows are compared with the cookbook's
// formula before rounding; fixed-band and curve rows with hand-computed values.
void ProfilesTest::eqFileConversion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("method");
    // The parametric rows leave this empty. The test then computes the exact gains, the rounded
    // gains and the clamped bands itself from the cookbook formula.
    QTest::addColumn<QList<double>>("exact"); // empty: from the cookbook formula
    QTest::addColumn<std::vector<int>>("gains");
    QTest::addColumn<QList<int>>("clamped");
    const int fixed = int(Method::FixedBand), parametric = int(Method::Parametric), graphic = int(Method::Graphic);

    // Fixed bands: the filters' gains as they stand.
    QTest::newRow("fixed bands at AutoEq's centres")
        << fixedBandFile({-1.2, 2.0, 0.4, 0.5, -0.5, 2.5, -2.5, 11.4, -11.6, 0.0}) << fixed
        << QList<double>{-1.2, 2.0, 0.4, 0.5, -0.5, 2.5, -2.5, 11.4, -11.6, 0.0}
        << ints({-1, 2, 0, 1, -1, 3, -3, 11, -12, 0}) << QList<int>{};
    // The 16 kHz filter is written first. The rows expect bands to be matched by frequency rather
    // than by order, so it lands in band 9.
    QTest::newRow("fixed bands at the headset's own centres, out of order")
        << QByteArray("Filter 1: ON PK Fc 16000 Hz Gain 9 dB Q 1.41\n") +
               fixedBandFile({1, 2, 3, 4, 5, 6, 7, 8, 9}, {30, 60, 120, 250, 500, 1000, 2000, 4000, 8000})
        << fixed << QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9} << ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 9})
        << QList<int>{};
    // Clamping is judged after rounding. -12.5 rounds to -13 and 12.5 to 13, so bands 1 and 9 are
    // clamped along with 0 and 3. 12.49 rounds to 12 and is not.
    QTest::newRow("fixed bands past the headset's range are clamped")
        << fixedBandFile({15.2, -12.5, 12.49, -13, 0, 0, 0, 0, 0, 12.5}) << fixed
        << QList<double>{15.2, -12.5, 12.49, -13, 0, 0, 0, 0, 0, 12.5} << ints({12, -12, 12, -12, 0, 0, 0, 0, 0, 12})
        << QList<int>{0, 1, 3, 9};
    // Each centre is 10 % off its band (27 against 30, 66 against 60, 17600 against 16000). That
    // still reads as fixed bands, while the next row's 33.3 Hz, 11 % off, does not.
    QTest::newRow("fixed bands at 10 % from the centres")
        << fixedBandFile({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {27, 66, 108, 275, 450, 1100, 1800, 4400, 7200, 17600})
        << fixed << QList<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})
        << QList<int>{};

    // Anything else: the filters' combined response.
    QTest::newRow("ten filters, one 11 % from its centre, are parametric")
        << fixedBandFile({3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {33.3, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000})
        << parametric << QList<double>{} << std::vector<int>{} << QList<int>{};
    // Nine filters, even on exact centres, are too few for fixed bands, so the filters' response
    // is used.
    QTest::newRow("nine filters at the centres are parametric")
        << fixedBandFile({2, -2, 2, -2, 2, -2, 2, -2, 2}) << parametric << QList<double>{} << std::vector<int>{}
        << QList<int>{};
    // Ten filters are not enough for fixed bands when one is a shelf.
    QTest::newRow("ten filters, one a shelf, are parametric")
        << fixedBandFile({0, 0, 0, 0, 0, 0, 0, 0, 0}) + "Filter 10: ON HSC Fc 16000 Hz Gain 6.0 dB Q 0.7\n"
        << parametric << QList<double>{} << std::vector<int>{} << QList<int>{};
    QTest::newRow("AutoEq ParametricEQ") << kParametric << parametric << QList<double>{} << std::vector<int>{}
                                         << QList<int>{};
    QTest::newRow("one peak on a band centre")
        << QByteArray("Filter 1: ON PK Fc 1000 Hz Gain 6.4 dB Q 4.0\n") << parametric << QList<double>{}
        << std::vector<int>{} << QList<int>{};
    QTest::newRow("narrow cuts between the centres")
        << QByteArray("Filter 1: ON PK Fc 85 Hz Gain -9.0 dB Q 8.0\nFilter 2: ON PK Fc 5600 Hz Gain -7.0 dB Q 6.0\n")
        << parametric << QList<double>{} << std::vector<int>{} << QList<int>{};
    // The sum of these shelves runs past ±12 dB in some bands. Which bands are clamped comes from
    // the test's own cookbook sums, not from this row.
    QTest::newRow("stacked shelves past the range")
        << QByteArray("Filter 1: ON LSC Fc 200 Hz Gain 10.0 dB Q 0.7\nFilter 2: ON LS Fc 150 Hz Gain 8.0 dB\n"
                      "Filter 3: ON HSC Fc 6000 Hz Gain -9.0 dB Q 0.5\nFilter 4: ON HS Fc 9000 Hz Gain -9.0 dB Q 0.9\n")
        << parametric << QList<double>{} << std::vector<int>{} << QList<int>{};
    // With no ON filter the parametric sum is empty, so every band is exactly 0.
    QTest::newRow("no filter that is ON: flat") << QByteArray("Filter 1: OFF PK Fc 1000 Hz Gain 6 dB Q 1\n")
                                                << parametric << kFlat << ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                                << QList<int>{};

    // Curves. Between two points the gain moves with log-frequency:
    //   g = g1 + (g2 - g1) * ln(f / f1) / ln(f2 / f1).
    // 20 -6; 40 -2; 1000 0; 20000 -4 gives, at the centres (0 dB is already the loudest):
    //   30:    -6 + 4 * ln 1.5 / ln 2     = -3.6601
    //   60:    -2 + 2 * ln 1.5 / ln 25    = -1.7481
    //   120:   -2 + 2 * ln 3 / ln 25      = -1.3174
    //   250:   -2 + 2 * ln 6.25 / ln 25   = -0.8614
    //   500:   -2 + 2 * ln 12.5 / ln 25   = -0.4307
    //   1000:  0
    //   2000:  -4 * ln 2 / ln 20          = -0.9255
    //   4000:  -4 * ln 4 / ln 20          = -1.8510
    //   8000:  -4 * ln 8 / ln 20          = -2.7765
    //   16000: -4 * ln 16 / ln 20         = -3.7020
    QTest::newRow("curve between its points") << QByteArray("GraphicEQ: 20 -6; 40 -2; 1000 0; 20000 -4\n") << graphic
                                              << QList<double>{-3.6601, -1.7481, -1.3174, -0.8614, -0.4307, 0, -0.9255,
                                                               -1.8510, -2.7765, -3.7020}
                                              << ints({-4, -2, -1, -1, 0, 0, -1, -2, -3, -4}) << QList<int>{};
    // Flat beyond the ends: 30 and 60 Hz take the 100 Hz point (2), 8 and 16 kHz the 5 kHz
    // one (0); 120 Hz: 2 + 2 * ln 1.2 / ln 10 = 2.1584; 250 Hz: 2 + 2 * ln 2.5 / ln 10 = 2.7959;
    // 500 Hz: 2 + 2 * ln 5 / ln 10 = 3.3979; 4 kHz: 4 - 4 * ln 2 / ln 2.5 = 0.9741. Then all
    // drop by the loudest, 4 (1 and 2 kHz).
    QTest::newRow("curve held flat beyond its ends and shifted to 0 dB")
        << QByteArray("GraphicEQ: 100 2; 1000 4; 2000 4; 5000 0\n") << graphic
        << QList<double>{-2, -2, -1.8416, -1.2041, -0.6021, 0, 0, -3.0259, -4, -4}
        << ints({-2, -2, -2, -1, -1, 0, 0, -3, -4, -4}) << QList<int>{};
    // A flat curve at -20 dB is shifted up by its loudest value, so it ends at 0 in every band.
    QTest::newRow("curve with its headroom inside") << QByteArray("GraphicEQ: 20 -20; 20000 -20\n") << graphic
                                                    << kFlat << ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                                    << QList<int>{};
    // One point is held flat at every centre, and the shift to the loudest band then brings all
    // bands to 0.
    QTest::newRow("curve of one point") << QByteArray("GraphicEQ: 1000 5\n") << graphic << kFlat
                                        << ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) << QList<int>{};
    // A point on the 30 Hz centre at -30, flat 0 from 60 Hz on.
    QTest::newRow("curve deeper than the range is clamped")
        << QByteArray("GraphicEQ: 30 -30; 60 0; 20000 0\n") << graphic
        << QList<double>{-30, 0, 0, 0, 0, 0, 0, 0, 0, 0} << ints({-12, 0, 0, 0, 0, 0, 0, 0, 0, 0}) << QList<int>{0};
}

void ProfilesTest::eqFileConversion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, method);
    QFETCH(QList<double>, exact);
    QFETCH(std::vector<int>, gains);
    QFETCH(QList<int>, clamped);
    const ParseResult parsed = parseEqFile(bytes);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    const Conversion conversion = convertEqFile(parsed.file);
    QCOMPARE(int(conversion.method), method);

    // Cascaded filters multiply their magnitudes, so their dB values add. Each centre's expected
    // gain is therefore the sum of the cookbook dB of every filter.
    if (exact.isEmpty()) {
        // The cookbook's magnitude, summed over the filters, at each centre.
        for (const double centre : kCentres) {
            double db = 0;
            for (const Filter &filter : parsed.file.filters) {
                const char *kinds[] = {"PK", "LS", "HS"};
                db += cookbookDb(kinds[filter.kind], filter.frequency, filter.gain, filter.q, centre);
            }
            exact << db;
        }
        // Empty gains and clamped columns are replaced by values derived from the cookbook sums.
        gains.clear();
        clamped.clear();
        for (int band = 0; band < kBandCount; ++band) {
            // std::round rounds halves away from zero (2.5 to 3, -0.5 to -1), matching the
            // fixed-band rows.
            const double rounded = std::round(exact[band]);
            gains.push_back(int(qBound(-12.0, rounded, 12.0)));
            // The test checks the rounded value. 12.4 becomes 12 and is not clamped, while 12.5
            // becomes 13 and is clamped to 12.
            if (rounded < -12 || rounded > 12)
                clamped << band;
        }
    }
    // Parametric rows compare the unrounded gains within 0.5 dB. Fixed-band and curve rows must
    // match the hand-worked values to 1e-3.
    for (int band = 0; band < kBandCount; ++band)
        QVERIFY2(std::abs(conversion.exact[std::size_t(band)] - exact[band]) <= (method == int(Method::Parametric) ? 0.5 : 1e-3),
                 qPrintable(QString("band %1: %2 against %3").arg(band).arg(conversion.exact[std::size_t(band)]).arg(exact[band])));
    QCOMPARE(conversion.gains, gains);
    // The clamped band indices are compared in ascending order, as the rows list them.
    QCOMPARE(QList<int>(conversion.clampedBands.begin(), conversion.clampedBands.end()), clamped);
}

// A peaking filter is exactly its gain at its own centre, whatever its Q; a shelf is its
// full gain far inside its shelf and nothing far outside.
void ProfilesTest::eqFileFilterShapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("band");
    QTest::addColumn<double>("db");
    QTest::addColumn<double>("tolerance");
    // Band 5 is 1000 Hz. A peak meets its gain there to 1e-9, and the next rows show this holds
    // with Q 20 as well.
    QTest::newRow("peak at 1 kHz, its centre") << QByteArray("Filter 1: ON PK Fc 1000 Hz Gain 6.5 dB Q 4.0\n") << 5 << 6.5 << 1e-9;
    QTest::newRow("narrow peak at 250 Hz, its centre") << QByteArray("Filter 1: ON PK Fc 250 Hz Gain -11 dB Q 20\n") << 3 << -11.0 << 1e-9;
    // A Q 20 peak at 250 Hz leaves 16 kHz, band 9, within 1e-3 dB of 0.
    QTest::newRow("narrow peak far from 16 kHz") << QByteArray("Filter 1: ON PK Fc 250 Hz Gain -11 dB Q 20\n") << 9 << 0.0 << 1e-3;
    QTest::newRow("low shelf deep inside") << QByteArray("Filter 1: ON LSC Fc 2000 Hz Gain 9 dB Q 0.7\n") << 0 << 9.0 << 0.01;
    QTest::newRow("low shelf far outside") << QByteArray("Filter 1: ON LSC Fc 100 Hz Gain 9 dB Q 0.7\n") << 9 << 0.0 << 0.01;
    // At its own frequency the shelf expects exactly half its gain: 4.5 of 9 dB at band 5.
    QTest::newRow("low shelf at its midpoint has half its gain")
        << QByteArray("Filter 1: ON LSC Fc 1000 Hz Gain 9 dB Q 0.7071\n") << 5 << 4.5 << 1e-6;
    // Band 9 (16 kHz) lies four octaves above this 1 kHz high shelf, and the row allows 0.05 dB
    // short of the full -6.
    QTest::newRow("high shelf deep inside") << QByteArray("Filter 1: ON HSC Fc 1000 Hz Gain -6 dB Q 0.7\n") << 9 << -6.0 << 0.05;
    QTest::newRow("high shelf far outside") << QByteArray("Filter 1: ON HSC Fc 8000 Hz Gain -6 dB Q 0.7\n") << 0 << 0.0 << 0.01;
}

void ProfilesTest::eqFileFilterShapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, band);
    QFETCH(double, db);
    QFETCH(double, tolerance);
    const ParseResult parsed = parseEqFile(bytes);
    QVERIFY(parsed.ok);
    // Only the unrounded exact value of the one band is checked, so clamping and rounding play no
    // part here.
    const double got = convertEqFile(parsed.file).exact[std::size_t(band)];
    QVERIFY2(std::abs(got - db) <= tolerance, qPrintable(QString("%1 against %2").arg(got).arg(db)));
}

// What the user reads beside the gains.
void ProfilesTest::eqFileNotes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("notes");
    // No gain here is past ±12, so there is no clamp note. The preamp note names the file's -3.0
    // dB.
    QTest::newRow("fixed bands with a preamp, nothing clamped")
        << fixedBandFile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        << QStringList{"read as: fixed-band EQ, each filter's gain on its band",
                       "preamp -3.0 dB not applied: the headset has no preamp"};
    // The clamp note labels bands by the headset's centres (30 Hz, 60 Hz, 16 kHz), not the file's
    // 31 and 62 Hz. It gives the original gains with one decimal, and 12.49 is absent because it
    // rounds to 12.
    QTest::newRow("fixed bands past the range")
        << fixedBandFile({15.2, -12.5, 12.49, -13, 0, 0, 0, 0, 0, 12.5})
        << QStringList{"read as: fixed-band EQ, each filter's gain on its band",
                       "preamp -3.0 dB not applied: the headset has no preamp",
                       "clamped to -12..+12 dB: 30 Hz (15.2 dB), 60 Hz (-12.5 dB), 250 Hz (-13.0 dB), 16 kHz (12.5 dB)"};
    // Without a Preamp line there is no preamp note, and the note counts the file's filters.
    QTest::newRow("parametric without a preamp")
        << QByteArray("Filter 1: ON LSC Fc 1000 Hz Gain 2 dB Q 0.7\nFilter 2: ON PK Fc 60 Hz Gain -3 dB Q 9\n")
        << QStringList{"read as: parametric EQ of 2 filters, their response at the band centres"};
    // 30 Hz: -14 * ln 1.5 / ln 1000 = -0.8219, the loudest; 16 kHz: -14 * ln 800 / ln 1000
    // = -13.5477, after the shift -12.7258.
    QTest::newRow("a curve with a zero preamp")
        << QByteArray("Preamp: 0 dB\nGraphicEQ: 20 0; 20000 -14\n")
        << QStringList{"read as: GraphicEQ curve of 2 points at the band centres, the loudest band at 0 dB",
                       "preamp 0.0 dB not applied: the headset has no preamp",
                       "clamped to -12..+12 dB: 16 kHz (-12.7 dB)"};
}

void ProfilesTest::eqFileNotes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, notes);
    // importEqBytes parses and converts in one step. importNotes then gives the lines shown beside
    // the gains, in the order the rows list them.
    const Import import = importEqBytes(bytes);
    QVERIFY2(import.ok, qPrintable(import.error));
    QCOMPARE(importNotes(import), notes);
}

// An exported mode reads back as fixed bands with the same gains.
void ProfilesTest::eqFileExport_data()
{
    QTest::addColumn<std::vector<int>>("gains");
    QTest::addColumn<QString>("preamp");
    // The preamp is minus the largest positive gain, or 0.0 when none is positive. Cuts only give
    // 0.0, the range's ends give -12.0, and a peak of 3 gives -3.0.
    QTest::newRow("flat") << ints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) << "Preamp: 0.0 dB";
    QTest::newRow("cuts only") << ints({-1, -12, -3, 0, 0, 0, -5, 0, 0, -7}) << "Preamp: 0.0 dB";
    QTest::newRow("the range's ends") << ints({12, -12, 12, -12, 12, -12, 12, -12, 12, -12}) << "Preamp: -12.0 dB";
    QTest::newRow("a boost of 3") << ints({3, 2, 1, 0, -1, -2, -3, 0, 1, 2}) << "Preamp: -3.0 dB";
}

void ProfilesTest::eqFileExport()
{
    QFETCH(std::vector<int>, gains);
    QFETCH(QString, preamp);
    // The mode's description becomes the file's first line, after "# ".
    const QByteArray text = exportEqFile("ToneTuningTool mode: Bass (stereo custom)", gains);
    QStringList expected{"# ToneTuningTool mode: Bass (stereo custom)", preamp};
    // The centres are written with %g formatting, so 16000 stays "16000". Each integer gain is
    // followed by ".0".
    for (int band = 0; band < kBandCount; ++band)
        expected << QString("Filter %1: ON PK Fc %2 Hz Gain %3.0 dB Q 1.41").arg(band + 1).arg(kCentres[band]).arg(gains[std::size_t(band)]);
    QCOMPARE(QString::fromUtf8(text), expected.join('\n') + '\n');

    // The export writes ten PK filters at the headset's own centres, so reading it back must give
    // fixed bands. The gains come back equal and, being within ±12, nothing is clamped.
    const Import back = importEqBytes(text);
    QVERIFY(back.ok);
    QCOMPARE(int(back.conversion.method), int(Method::FixedBand));
    QCOMPARE(back.conversion.gains, gains);
    QVERIFY(back.conversion.clampedBands.empty());
}

void ProfilesTest::eqFileModeName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // The name is the file name without its suffix, cut to 20 characters: "Sennheiser HD 650 Pa"
    // is exactly 20.
    QTest::newRow("AutoEq's file name") << "/eq/Sennheiser HD 650 ParametricEQ.txt" << "Sennheiser HD 650 Pa";
    QTest::newRow("a short name") << "bass.txt" << "bass";
    // Only the last suffix is removed, so inner dots stay.
    QTest::newRow("dots in the name") << "a.b.txt" << "a.b";
    // The cut leaves 19 digits and a space, and the trailing space is dropped.
    QTest::newRow("spaces at the cut") << "/x/1234567890123456789 tail.txt" << "1234567890123456789";
    // A file named only ".txt" gives an empty mode name.
    QTest::newRow("no name before the suffix") << "/x/.txt" << "";
}

void ProfilesTest::eqFileModeName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(modeNameOf(path), name);
}
