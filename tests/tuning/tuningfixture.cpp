/*
 * Builds the data behind the tuning tests and reads back what the program left behind. It writes
 * the emulator's device list, the per-model preset files and a settings file of remembered and
 * custom modes, then queries that settings file and the emulator's wire reports. Band values come
 * from small formulas, so a test can recompute any expected value instead of keeping a table.
 * Every settings helper uses one path under the Documents location, so a write followed by a read
 * sees the same file. The wire helpers read the command at report byte 4 and the payload from byte
 * 6.
 */
#include "tuningfixture.h"

#include "diagnostics/debuglog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

namespace tuning
{

// The two models share one product id and differ in identity and surround flag; storedModes
// matches on identity alone, so only the identity keeps their custom modes apart.
const Headset kModel0{"m0", "4151", "001ab2ff", true};
const Headset kModel0NoSurround{"m0-nosurround", "4151", "0bad0bad", false};

namespace
{

// Every model the emulator config declares and headsetById can find.
const Headset *const kHeadsets[] = {&kModel0, &kModel0NoSurround};

// Indexed by preset position: six stereo and four surround names, matching the loop bounds in
// writePresetFiles.
const char *const kStereoNames[] = {"Pop", "Pack&Roll", "Deep Bass", "Jazz", "Classic", "Tavo Standard"};
const char *const kSurroundNames[] = {"Deep Bass", "FPS", "MOBA", "Tavo Standard"};

QJsonArray toJson(const std::vector<int> &values)
{
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

} // namespace

// Matches the short id such as "m0"; an unknown id ends the test run through qFatal, so callers
// always get a valid reference.
const Headset &headsetById(const QString &id)
{
    for (const Headset *headset : kHeadsets) {
        if (id == QLatin1String(headset->id))
            return *headset;
    }
    qFatal("no emulated headset %s", qPrintable(id));
}

// Every model is declared unplugged, with surround written as 1 or 0.
QByteArray emulatorConfig()
{
    QJsonArray devices;
    for (const Headset *headset : kHeadsets) {
        devices.append(QJsonObject{{"id", headset->id},
                                   {"vendorId", "3508"},
                                   {"productId", headset->productId},
                                   {"interface", 3},
                                   {"usagePage", "ff00"},
                                   {"identity", headset->identity},
                                   {"surround", headset->surround ? 1 : 0},
                                   {"plugged", false}});
    }
    return QJsonDocument(QJsonObject{{"devices", devices}}).toJson();
}

// The headset is ignored, so both models get the same bands, each in -12..12. Stereo position 0
// has seed 0 and gives -12, -5, 2, 9, -9 for its first five bands (28 % 25 = 3, minus 12).
std::vector<int> presetBands(const Headset & /*headset*/, ModeType type, int position)
{
    std::vector<int> bands;
    // Surround is offset by 11, so surround position 1 has seed 14 and starts at 2.
    const int seed = (type == Stereo ? 0 : 11) + position * 3;
    for (int band = 0; band < 10; ++band)
        bands.push_back((seed + band * 7) % 25 - 12);
    // Stereo position 3 keeps only its first seven bands, the one preset shorter than ten.
    if (type == Stereo && position == 3)
        bands.resize(7);
    return bands;
}

// For example "preset-4151-stereo-2"; tests rebuild the same string to find a preset.
QString presetUuid(const Headset &headset, ModeType type, int position)
{
    return QString("preset-%1-%2-%3")
        .arg(headset.productId)
        .arg(type == Stereo ? "stereo" : "surround")
        .arg(position);
}

// Stereo entries get type 1 and surround entries type 0. The micENC key is written only when
// micEnc is false; with true the file has no such key.
void writePresetFiles(const QString &programFolder, bool micEnc)
{
    const QString folder = programFolder + "/DefaultFile";
    QDir().mkpath(folder);
    // Only kModel0 gets a preset file; kModel0NoSurround has none.
    for (const Headset *headset : {&kModel0}) {
        QJsonArray modes;
        for (int p = 0; p < 6; ++p)
            modes.append(QJsonObject{{"algorithm", "EQ"},
                                     {"name", kStereoNames[p]},
                                     {"uuid", presetUuid(*headset, Stereo, p)},
                                     {"type", 1},
                                     {"parameter", toJson(presetBands(*headset, Stereo, p))}});
        for (int p = 0; p < 4; ++p)
            modes.append(QJsonObject{{"algorithm", "7.1"},
                                     {"name", kSurroundNames[p]},
                                     {"uuid", presetUuid(*headset, Surround, p)},
                                     {"type", 0},
                                     {"parameter", toJson(presetBands(*headset, Surround, p))}});
        QJsonObject file{{"vid", "3508"}, {"pid", headset->productId}, {"defaultMode", modes}};
        if (!micEnc)
            file.insert("micENC", false);
        // For kModel0 the name is "VID-3508&PID-4151.json".
        QFile out(folder + QString("/VID-3508&PID-%1.json").arg(headset->productId));
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(out.fileName()));
        out.write(QJsonDocument(file).toJson());
    }
}

// Stereo starts from 3, surround from 17, each index adds 4 and each band 9: stereo index 0 gives
// -9, 0, 9, -7 for its first four bands.
std::vector<int> customBands(ModeType type, int index)
{
    std::vector<int> bands;
    for (int band = 0; band < 10; ++band)
        bands.push_back(((type == Stereo ? 3 : 17) + index * 4 + band * 9) % 25 - 12);
    return bands;
}

// Five seeds per type, ten in all, named "Scustom0".."Scustom4" and "Rcustom0".."Rcustom4", each
// with its name in braces as uuid, e.g. "{Scustom0}".
QVector<CustomSeed> fullCustomSeeds()
{
    QVector<CustomSeed> seeds;
    for (ModeType type : {Stereo, Surround}) {
        for (int index = 0; index < 5; ++index) {
            const QString name = QString("%1custom%2").arg(type == Stereo ? "S" : "R").arg(index);
            seeds.append({name, type, index, customBands(type, index), "{" + name + "}"});
        }
    }
    return seeds;
}

QString settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/SolvaneQuark/config.json";
}

// Replaces the whole file. A headset with an empty rememberedUuid gets no currentMode record and
// one with no modes gets no customizeMode entry; an empty list writes two empty arrays.
void writeSettingsFile(const QVector<HeadsetSettings> &headsets)
{
    QJsonArray current;
    QJsonArray custom;
    for (const HeadsetSettings &settings : headsets) {
        const Headset &headset = *settings.headset;
        if (!settings.rememberedUuid.isEmpty())
            current.append(QJsonObject{{"vid", "3508"},
                                       {"pid", headset.productId},
                                       {"deviceUuid", headset.identity},
                                       {"uuid", settings.rememberedUuid}});
        QJsonArray modes;
        for (const CustomSeed &seed : settings.modes)
            modes.append(QJsonObject{{"algorithm", seed.type == Stereo ? "Stereo" : "Surround"},
                                     {"name", seed.name},
                                     {"type", int(seed.type)},
                                     {"uuid", seed.uuid},
                                     {"customizeType", 1},
                                     {"index", seed.index},
                                     {"parameter", toJson(seed.bands)}});
        if (!modes.isEmpty())
            custom.append(QJsonObject{{"deviceUuid", headset.identity},
                                      {"vid", "3508"},
                                      {"pid", headset.productId},
                                      {"modes", modes}});
    }
    // The folder may not exist yet in a fresh Documents location; without it open fails and the
    // run ends.
    QDir().mkpath(QFileInfo(settingsFilePath()).path());
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(settingsFilePath()));
    file.write(QJsonDocument(QJsonObject{{"currentMode", current}, {"customizeMode", custom}}).toJson());
}

void removeSettingsFile()
{
    QFile::remove(settingsFilePath());
}

// A missing or unparsable file gives an empty object, so every reader below then returns an empty
// result.
QJsonObject readSettingsFile()
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Matches on both identity and product id and returns the first matching record's uuid.
QString rememberedUuid(const Headset &headset)
{
    for (const QJsonValue &record : readSettingsFile().value("currentMode").toArray()) {
        const QJsonObject object = record.toObject();
        if (object.value("deviceUuid").toString() == QLatin1String(headset.identity) &&
            object.value("pid").toString() == QLatin1String(headset.productId))
            return object.value("uuid").toString();
    }
    return QString();
}

namespace
{

// Takes the first customizeMode entry whose identity matches.
QJsonArray storedModes(const Headset &headset)
{
    for (const QJsonValue &device : readSettingsFile().value("customizeMode").toArray()) {
        const QJsonObject object = device.toObject();
        if (object.value("deviceUuid").toString() == QLatin1String(headset.identity))
            return object.value("modes").toArray();
    }
    return {};
}

} // namespace

// Entries read "name@index", e.g. "Scustom2@2", in stored order.
QStringList storedCustomModes(const Headset &headset, ModeType type)
{
    QStringList modes;
    for (const QJsonValue &mode : storedModes(headset)) {
        const QJsonObject object = mode.toObject();
        if (object.value("type").toInt() == type)
            modes << QString("%1@%2").arg(object.value("name").toString()).arg(object.value("index").toInt());
    }
    return modes;
}

// Appends the bands of every mode with that name, so duplicate names yield one concatenated list;
// no match gives an empty list.
std::vector<int> storedCustomBands(const Headset &headset, const QString &name)
{
    std::vector<int> bands;
    for (const QJsonValue &mode : storedModes(headset)) {
        const QJsonObject object = mode.toObject();
        if (object.value("name").toString() != name)
            continue;
        for (const QJsonValue &value : object.value("parameter").toArray())
            bands.push_back(value.toInt());
    }
    return bands;
}

QString storedCustomUuid(const Headset &headset, const QString &name)
{
    for (const QJsonValue &mode : storedModes(headset)) {
        const QJsonObject object = mode.toObject();
        if (object.value("name").toString() == name)
            return object.value("uuid").toString();
    }
    return QString();
}

// -1 for a report too short to hold a command, so it never equals a real command byte.
int commandOf(const HeadsetEmulator::WireReport &report)
{
    return report.bytes.size() > 4 ? quint8(report.bytes[4]) : -1;
}

// Payload byte k is report byte 6 + k; -1 when the report ends before it.
int payloadByte(const HeadsetEmulator::WireReport &report, int k)
{
    return report.bytes.size() > 6 + k ? quint8(report.bytes[6 + k]) : -1;
}

QVector<PeqHalf> peqRequests(const Wire &wire)
{
    QVector<PeqHalf> requests;
    for (const HeadsetEmulator::WireReport &report : wire) {
        if (!report.out || commandOf(report) != 0x21)
            continue;
        // Payload byte 1 holds the first band, 0 for the lower half and 5 for the upper as
        // uploadsComplete counts them; gain of record r sits at payload byte 8 + 5r, so record 4
        // is at byte 28.
        PeqHalf half;
        half.ms = report.ms;
        half.first = payloadByte(report, 1);
        half.last = payloadByte(report, 2);
        half.mode = payloadByte(report, 37);
        // Five band records of frequency, shape and gain, the gain a signed byte.
        for (int record = 0; record < 5; ++record)
            half.gains.push_back(qint8(payloadByte(report, 4 + record * 5 + 4)));
        requests.append(half);
    }
    return requests;
}

// Each outgoing 0x31 report becomes its six payload bytes as space-separated hex pairs, in wire
// order.
QStringList switchRequests(const Wire &wire)
{
    QStringList requests;
    for (const HeadsetEmulator::WireReport &report : wire) {
        if (report.out && commandOf(report) == 0x31)
            requests << report.bytes.mid(6, 6).toHex(' ');
    }
    return requests;
}

// True once the wire is quiet. With an upper half sent to an open headset, every upper half needs
// an incoming 0x21 answer with band 5, acksHandled must return true, and with switchExpected an
// outgoing 0x31 must follow the last upper half.
bool uploadsComplete(const Wire &wire, bool headsetOpen, bool switchExpected,
                     const std::function<bool()> &acksHandled)
{
    int lowers = 0, uppers = 0, upperAcks = 0, lastUpper = -1;
    bool switchAfterLastUpper = false;
    for (int i = 0; i < wire.size(); ++i) {
        const bool peq = commandOf(wire[i]) == 0x21;
        if (peq && wire[i].out && payloadByte(wire[i], 1) == 0)
            ++lowers;
        if (peq && wire[i].out && payloadByte(wire[i], 1) == 5) {
            ++uppers;
            lastUpper = i;
            // A switch sent before this upper half no longer counts.
            switchAfterLastUpper = false;
        }
        if (peq && !wire[i].out && payloadByte(wire[i], 1) == 5)
            ++upperAcks;
        if (commandOf(wire[i]) == 0x31 && wire[i].out)
            switchAfterLastUpper = true;
    }
    // More upper halves than lower ones: a test that failed left some behind.
    if (lowers > uppers)
        return false;
    // No upper half at all, or a closed headset: nothing is left to wait for.
    if (lastUpper < 0 || !headsetOpen)
        return true;
    // acksHandled is called only when every upper half has its answer on the wire.
    if (upperAcks < uppers || !acksHandled())
        return false;
    return !switchExpected || switchAfterLastUpper;
}

// Empty when the log cannot be opened; the bytes are decoded as Latin-1.
QString debugLogText()
{
    QFile file(debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

} // namespace tuning
