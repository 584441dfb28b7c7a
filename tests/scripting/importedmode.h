#pragma once

// What a mode made from an equaliser file must leave behind, whether a command or a drop
// onto the window made it: the settings file, the window and the bytes on the wire, the
// same as a click on the new mode's button sends. And what a refused one leaves as it was.

#include "bandsintests.h"
#include "tuningfixture.h"

#include "device/UsbHidOperation.h"
#include "window/ToneTuningTool.h"
#include "window/modenumbers.h"

#include <QFile>
#include <QRadioButton>

#include <functional>

namespace tuning
{

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checked state of every radio button and the current tab: what a refused command or
// drop must leave as it was.
inline QString screenState(ToneTuningTool &window)
{
    QStringList checked;
    for (QRadioButton *button : window.findChildren<QRadioButton *>())
        if (button->isChecked())
            checked << button->objectName();
    checked.sort();
    return QString("tab %1: %2").arg(window.ui.tabWidget->currentIndex()).arg(checked.join(' '));
}

// Whether the window's equaliser uploads on the emulator's wire since its mark are over.
inline bool windowUploadsDone(const HeadsetEmulator &emulator, const ToneTuningTool &window, bool headsetOpen)
{
    return uploadsComplete(emulator.wireSince(), headsetOpen, window.m_soundMode != 3,
                           [] { return peqAckFirstBand != 5; });
}

// Two custom modes of each type (positions 0 and 1): room for three more.
inline QVector<CustomSeed> twoCustomSeeds()
{
    QVector<CustomSeed> seeds;
    for (const CustomSeed &seed : fullCustomSeeds())
        if (seed.index < 2)
            seeds << seed;
    return seeds;
}

// The halves the headset holds after the uploads on `wire`: the last of each.
inline QPair<PeqHalf, PeqHalf> lastUpload(const Wire &wire)
{
    PeqHalf lower, upper;
    for (const PeqHalf &half : peqRequests(wire))
        (half.first == 0 ? lower : upper) = half;
    return {lower, upper};
}

// `wire` holds the uploads of the import; `uploadsDone` tells when later ones are over.
inline void verifyImportedMode(ToneTuningTool &window, HeadsetEmulator &emulator,
                               const std::function<bool()> &uploadsDone, ModeType type, const QString &name,
                               int position, const std::vector<int> &bands)
{
    QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
    const int modeNumber = customModeNumber(type, position, window.m_headsetModel);
    const QPair<PeqHalf, PeqHalf> upload = lastUpload(emulator.wireSince());
    QCOMPARE(upload.first.first, 0);
    QCOMPARE(upload.first.mode, modeNumber);
    QCOMPARE(upload.first.gains, std::vector<int>(bands.begin(), bands.begin() + 5));
    QCOMPARE(upload.second.first, 5);
    QCOMPARE(upload.second.mode, modeNumber);
    QCOMPARE(upload.second.gains, std::vector<int>(bands.begin() + 5, bands.end()));

    QVERIFY2(storedCustomModes(kModel0, type).contains(QString("%1@%2").arg(name).arg(position)),
             qPrintable(storedCustomModes(kModel0, type).join(' ')));
    QCOMPARE(storedCustomBands(kModel0, name), bands);
    QVERIFY(!storedCustomUuid(kModel0, name).isEmpty());
    QCOMPARE(rememberedUuid(kModel0), storedCustomUuid(kModel0, name));

    QCOMPARE(window.ui.tabWidget->currentIndex(), int(type));
    QRadioButton *button = window.getCustomizeButton(type, position);
    QVERIFY(button->isVisible());
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), QString(name).replace("&", "&&"));
    QCOMPARE(window.getSliderValue(type), bands);

    // A click on the button now sends exactly what the import left on the headset.
    emulator.markWire();
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(uploadsDone(), 10000);
    const QPair<PeqHalf, PeqHalf> clicked = lastUpload(emulator.wireSince());
    QCOMPARE(clicked.first.mode, upload.first.mode);
    QCOMPARE(clicked.first.gains, upload.first.gains);
    QCOMPARE(clicked.second.mode, upload.second.mode);
    QCOMPARE(clicked.second.gains, upload.second.gains);
}

} // namespace tuning
