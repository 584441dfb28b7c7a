/*
 * Declares the Qt Test fixture for profile storage. It covers reading and writing JSON helper
 * files, preset catalogues, the settings file with its current-mode records and custom modes,
 * recovery from bad or unwritable settings, and equaliser file import and export. Test functions
 * are private slots, grouped by the source file that defines them. Each slot ending in _data
 * supplies the rows for the slot of the same name without the suffix. Each test writes its inputs
 * into a per-test preset folder through writePreset and reaches the code under test through a
 * store from makeStore.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

#include <memory>

// Only declared here; files that call makeStore include the full class so the unique_ptr can
// destroy it.
class WriteReadJson;

class ProfilesTest : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls init before every test function and cleanup after it, once for each data row
    // of a data-driven test.
    void init();
    void cleanup();

    // File helpers (files.cpp)
    void hexToIntFollowsStrtol_data();
    void hexToIntFollowsStrtol();
    void bytesToHexGivesLowerCaseDigits_data();
    void bytesToHexGivesLowerCaseDigits();
    void isFileExistAndMakeDir();
    void findFilesSearchesSubfoldersIgnoringCase();
    void findFilesVisitsEachRealFolderOnce();
    void findFilesSurvivesDeepTree();
    void readJsonFileDecodesOrRefuses_data();
    void readJsonFileDecodesOrRefuses();
    void readJsonFileHandlesFiftyMegabytes();
    void readJsonFileAllocatesForTheFileOnly();
    void readJsonFileCannotOpen();
    void writeJsonFileReplacesWholeFile();
    void writeJsonFileFailureKeepsOldContent();
    void writeJsonFileRefusesWhatCannotBeReadBack();

    // Preset files (presets.cpp)
    void presetFilesFoundAndFiled();
    void presetProductIdForms_data();
    void presetProductIdForms();
    void presetMicEncFallback_data();
    void presetMicEncFallback();
    void presetSamePidFirstListedWins();
    void presetCandidatesWithoutDefaultModeIgnored();
    void presetGbkFile();
    void presetWrongTypesFallBack();
    void presetCatalogueLookups_data();
    void presetCatalogueLookups();
    void presetLookupsWithoutPresetData();

    // Settings file (settings.cpp)
    void firstAppliedModeCreatesFile();
    void exampleFileAfterOneStereoAdd();
    void storeAndRestoreMatching_data();
    void storeAndRestoreMatching();
    void restoreSearchOrderAndDeletedMode();
    void twoHeadsetsOfOneModelKeptApart();
    void removeRenumbersIndexes();
    void renameRefilesWithoutSaving();
    void insertRefusalsFreeOrKeep();
    void applyingTheAppliedCopyIsSafe();
    void removeOnlyFreesWhatItRemoves();
    void saveKeepsEveryCurrentModeRecord_data();
    void saveKeepsEveryCurrentModeRecord();
    void settingsRoundTripKeepsOddRecords();
    void shortBandListsApplyAsFlat_data();
    void shortBandListsApplyAsFlat();
    void appModeRulesAddReplaceRemove_data();
    void appModeRulesAddReplaceRemove();
    void heldModeIsNotRemembered();

    // Bad input and failures (robustness.cpp)
    void unreadableSettingsKeptAside_data();
    void unreadableSettingsKeptAside();
    void settingsWrongTypesFallBack_data();
    void settingsWrongTypesFallBack();
    void settingsFolderReadOnly();

    // What a save leaves of odd settings files and beside them (settingsfiletable.cpp)
    void settingsFileAfterSave_data();
    void settingsFileAfterSave();
    void diskFullKeepsOldSettings();
    void killedWhileSaving();

    // Equaliser files in and out (eqfiles.cpp)
    void eqFileParsing_data();
    void eqFileParsing();
    void eqFileReading_data();
    void eqFileReading();
    void eqFileConversion_data();
    void eqFileConversion();
    void eqFileFilterShapes_data();
    void eqFileFilterShapes();
    void eqFileNotes_data();
    void eqFileNotes();
    void eqFileExport_data();
    void eqFileExport();
    void eqFileModeName_data();
    void eqFileModeName();
    void userFolderWarning();

  private:
    // Dereferences m_presetDir, so it can only be used while that folder object exists.
    QString presetDir() const { return m_presetDir->path(); }
    // Called with plain names such as "p.json" and with paths into a subfolder such as
    // "DefaultFile/VID-3508&PID-4151.json".
    void writePreset(const QString &relativePath, const QByteArray &bytes);
    // A store over the fixture preset folder and the test's settings file.
    std::unique_ptr<WriteReadJson> makeStore();

    // Owned per test; QTemporaryDir deletes the folder and its files when destroyed, unless
    // auto-removal is turned off.
    std::unique_ptr<QTemporaryDir> m_presetDir;
};
