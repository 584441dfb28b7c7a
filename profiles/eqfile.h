#pragma once

// Equaliser files in and out: the plain-text curves of Equalizer APO and the AutoEq
// project ("ParametricEQ", "FixedBandEQ", "GraphicEQ" exports), turned into the ten whole-dB
// gains of the headset's bands, and a mode's gains written back as such a file.
//
// Pure functions over bytes and numbers, apart from readEqFile, which reads a file with
// the limits below and hands its bytes to them.

#include "profiles/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace eqfile
{

// The centres of the headset's bands, index 0 to 9 as the sliders and records have them.
constexpr std::array<double, kBandCount> kBandCentres = {30, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000};
// The rate the filters of a parametric file are evaluated at.
constexpr double kSampleRate = 48000;
// A larger file is refused before it is read: the biggest published curves are a few KiB.
constexpr qint64 kMaxFileBytes = 1 << 20;
constexpr int kMinGain = -12;
constexpr int kMaxGain = 12;

struct Filter {
    enum Kind { Peak, LowShelf, HighShelf };
    Kind kind = Peak;
    double frequency = 0; // Hz
    double gain = 0;      // dB
    double q = 0;
    int line = 0;
};

struct CurvePoint {
    double frequency = 0; // Hz
    double gain = 0;      // dB
};

struct EqFile {
    bool hasPreamp = false;
    double preamp = 0;            // dB, the sum of every "Preamp:" line
    std::vector<Filter> filters;  // the filters that are ON, in file order
    std::vector<CurvePoint> curve; // the points of a "GraphicEQ:" line, rising frequencies
};

struct ParseResult {
    bool ok = false;
    EqFile file;
    QString error; // what is wrong, one line
    int line = 0;  // where, counting from 1; 0 for the file as a whole
};

// Parses the bytes of an equaliser file. Lines that are none of the formats are ignored,
// as Equalizer APO does; a line that starts as one of them but does not fit is an error,
// and so is a file with neither filters nor a curve.
ParseResult parseEqFile(const QByteArray &bytes);

enum class Method { FixedBand, Parametric, Graphic };

struct Conversion {
    Method method = Method::Parametric;
    std::array<double, kBandCount> exact{}; // the gains before rounding
    std::vector<int> gains;                 // rounded and clamped, ten entries
    std::vector<int> clampedBands;          // indexes of the bands the clamp changed
};

// Ten gains from a parsed file: fixed bands one to one, filters by their combined
// response at the band centres, a curve interpolated at them.
Conversion convertEqFile(const EqFile &file);

// The response in dB of `filters` (Audio EQ Cookbook biquads at kSampleRate) at `frequency`.
double filtersResponse(const std::vector<Filter> &filters, double frequency);

// Whole dB, halves away from zero, then held within kMinGain..kMaxGain.
int roundedGain(double gain);

// "30 Hz", "1 kHz", "16 kHz".
QString bandName(int band);

// A file read, parsed and converted, or why not.
struct Import {
    bool ok = false;
    QString error; // with the line number when one applies
    EqFile file;
    Conversion conversion;
};
Import importEqBytes(const QByteArray &bytes);
Import readEqFile(const QString &path);

// The name a file's mode gets unless one is given: its base name, as long as a custom
// mode's name may be.
constexpr int kMaxNameLength = 20;
QString modeNameOf(const QString &path);

// What the user is told beside the gains: the preamp that is not applied, the clamped bands.
QStringList importNotes(const Import &import);

// An Equalizer APO file holding `gains` as ten peaking filters at the band centres.
QByteArray exportEqFile(const QString &title, const std::vector<int> &gains);

} // namespace eqfile
