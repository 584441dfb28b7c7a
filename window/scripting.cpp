// Commands of a scripting client, carried out on the window as the user would: a mode is
// applied by clicking its radio button (so its slot runs: the tab, the settings file, the
// upload), the microphone switch by clicking the check box.
#include "window/scripting.h"

#include "window/ToneTuningTool.h"
#include "window/custommodes.h"

#include "device/UsbHidOperation.h"
#include "profiles/WriteReadJson.h"
#include "profiles/presetcatalogue.h"
#include "session/appmodes.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

namespace
{

// These indices double as ModeType values: onTab compares the current index with int(type) and
// both apply paths pass a type to setTabWidgetIndex, so Surround and Stereo must equal these tab
// numbers.
enum Tab { kSurroundTab = 0, kStereoTab = 1 };
// The band sliders' range.
const int kSliderMinimum = -12;
// modeBands clamps every gain into this range, so a stored gain of 15 is reported as 12 and -20 as
// -12.
const int kSliderMaximum = 12;

// Any name other than the stereo name, including an empty or unknown one, gives Surround.
ModeType modeTypeOf(const QString &name)
{
    return name == scriptnames::kStereo ? Stereo : Surround;
}

// The reverse mapping: every type other than Stereo is named surround.
QString typeName(int type)
{
    return type == Stereo ? scriptnames::kStereo : scriptnames::kSurround;
}

// The name a preset button shows ("&&" is one ampersand on a button).
QString shownPresetName(const PresetEntry &entry)
{
    return QString::fromUtf8(entry.buttonText).replace("&&", "&");
}

// A linear search of the catalogue returning the first entry whose type and data name both match,
// or null when none does; the pointer refers into the catalogue.
const PresetEntry *presetEntry(int type, const QString &dataName)
{
    for (const PresetEntry &entry : presetCatalogue())
        if (entry.type == type && dataName == QString::fromUtf8(entry.dataName))
            return &entry;
    return nullptr;
}

// Serves a scripting client from the window: queries read the window's widgets, its settings
// object and the headset globals, and commands click the same buttons a user would, so the usual
// slots do the uploading.
class WindowHeadsetControl : public HeadsetControl
{
  public:
    // w is declared before m_appModes and so is bound first; AppModes receives this control, so
    // the modes it applies on its own go through the same click paths.
    explicit WindowHeadsetControl(ToneTuningTool &window)
        : w(window), m_appModes(std::make_unique<AppModes>(*window.m_writeReadJson, *this))
    {
    }

    HeadsetStatus status() const override
    {
        HeadsetStatus status;
        // An open headset whose view is still 0 counts as not connected; headsetPending reports
        // exactly that state.
        status.connected = deviceOpen == 1 && w.m_deviceView == 1;
        if (status.connected) {
            status.identity = w.m_uuidText;
            // Four hex digits, zero-padded: a vendor id of 0x1a2 reads "01a2".
            status.vendorId = QString("%1").arg(vendorId.load(), 4, 16, QChar('0'));
            status.productId = QString("%1").arg(productId.load(), 4, 16, QChar('0'));
            status.model = w.m_headsetModel;
            status.surroundSupported = surroundAllowed();
        }
        // The tab is reported with or without a headset; any index other than 0 or 1 is named
        // microphone.
        const int tab = w.ui.tabWidget->currentIndex();
        status.tab = tab == kSurroundTab ? scriptnames::kSurround
                     : tab == kStereoTab ? scriptnames::kStereo
                                         : scriptnames::kMicrophone;
        if (const ModeData *mode = w.m_writeReadJson->getCurrentMode()) {
            status.hasMode = true;
            status.modeName = shownName(*mode);
            status.modeType = typeName(mode->type);
            status.modeKind = mode->customizeType == 1 ? scriptnames::kCustom : scriptnames::kPreset;
            // The bands are read from the sliders of the mode's type, not from the stored mode.
            status.bands = w.getSliderValue(mode->type == Stereo ? Stereo : Surround);
        }
        status.micOn = w.ui.checkBox_MicENC->isChecked();
        status.settingsSaveFailed = w.m_writeReadJson->lastSaveFailed();
        status.settingsFile = w.m_writeReadJson->getConfigPath();
        // Only filled in when a mode is applied.
        if (status.hasMode)
            status.automaticFor = m_appModes->automaticProgram();
        return status;
    }

    bool headsetPending() const override { return deviceOpen == 1 && w.m_deviceView == 0; }

    // A modal dialog holds commands back unless it sets kCommandsGoOnProperty to true.
    bool waitingForUser() const override
    {
        const QWidget *modal = QApplication::activeModalWidget();
        return modal && !modal->property(kCommandsGoOnProperty).toBool();
    }

    ModeList modes() const override
    {
        ModeList list;
        list.surroundSupported = surroundAllowed();
        const ModeData *applied = w.m_writeReadJson->getCurrentMode();
        // Stereo first, then surround; within a type, presets in catalogue order, then custom
        // modes.
        for (const ModeType type : {Stereo, Surround}) {
            // Only the presets the headset's preset file has; another button would upload
            // the sliders as they are.
            const std::map<QString, ModeData *> presets = w.m_writeReadJson->getPresetModes(type);
            for (const PresetEntry &entry : presetCatalogue()) {
                const QString dataName = QString::fromUtf8(entry.dataName);
                if (entry.type != type || !presets.count(dataName))
                    continue;
                ModeEntry mode;
                mode.name = shownPresetName(entry);
                // The alias stays empty when the shown text equals the data name; applyMode and
                // modeBands use a non-empty alias as the lookup key.
                mode.alias = mode.name == dataName ? QString() : dataName;
                mode.type = typeName(type);
                mode.kind = scriptnames::kPreset;
                mode.applied = applied && applied->customizeType == 0 && applied->type == type &&
                               applied->name == dataName;
                list.modes.push_back(mode);
            }
            std::vector<const ModeData *> custom;
            for (const auto &entry : w.m_writeReadJson->getCustomizeModes(type))
                custom.push_back(entry.second);
            // stable_sort keeps the map's name order among custom modes with equal index.
            std::stable_sort(custom.begin(), custom.end(),
                             [](const ModeData *a, const ModeData *b) { return a->index < b->index; });
            for (const ModeData *data : custom) {
                ModeEntry mode;
                mode.name = data->name;
                mode.type = typeName(type);
                mode.kind = scriptnames::kCustom;
                // Custom modes match the applied one by uuid, presets by data name.
                mode.applied = applied && applied->customizeType == 1 && applied->uuid == data->uuid;
                list.modes.push_back(mode);
            }
        }
        return list;
    }

    void applyMode(const ModeEntry &mode) override
    {
        // Each command ends any slider drag first, so leftover mouse movement cannot alter the
        // mode being applied.
        endSliderDrags();
        const ModeType type = modeTypeOf(mode.type);
        if (mode.kind == scriptnames::kPreset)
            applyPreset(type, mode.alias.isEmpty() ? mode.name : mode.alias);
        else
            applyCustom(type, mode.name);
    }

    void setMic(bool on) override
    {
        endSliderDrags();
        // A real click toggles the box and runs its slot; when the state already matches, the slot
        // is called directly so the headset is still told.
        if (w.ui.checkBox_MicENC->isChecked() != on)
            w.ui.checkBox_MicENC->click();
        else
            w.on_CheckBox_MicENC_Clicked(); // already so: the headset is told again
    }

    std::vector<int> modeBands(const ModeEntry &mode) const override
    {
        const ModeType type = modeTypeOf(mode.type);
        const bool preset = mode.kind == scriptnames::kPreset;
        const std::map<QString, ModeData *> modes =
            preset ? w.m_writeReadJson->getPresetModes(type) : w.m_writeReadJson->getCustomizeModes(type);
        const auto found = modes.find(preset && !mode.alias.isEmpty() ? mode.alias : mode.name);
        // An unknown mode yields kBandCount zeros rather than failing.
        std::vector<int> bands = found == modes.end() ? std::vector<int>(kBandCount, 0) : bandsToApply(*found->second);
        // As the sliders show them.
        for (int &gain : bands)
            gain = std::clamp(gain, kSliderMinimum, kSliderMaximum);
        return bands;
    }

    bool addCustomMode(const QString &type, const QString &name, const std::vector<int> &bands) override
    {
        endSliderDrags();
        const ModeType modeType = modeTypeOf(type);
        // When adding fails nothing is applied and the client gets false.
        if (!addCustomizeModeWithBands(w, modeType, name, bands))
            return false;
        applyCustom(modeType, name);
        return true;
    }
    bool reapply() override { return w.reapplyHeadsetState(); }

    std::vector<AppModeRule> appModeRules() const override { return w.m_writeReadJson->appModes; }

    void setAppModeRule(const AppModeRule &rule) override { w.m_writeReadJson->setAppModeRule(rule); }

    bool removeAppModeRule(const QString &program) override
    {
        return w.m_writeReadJson->removeAppModeRule(program);
    }

  private:
    // Model 1 counts as surround-capable even when surroundSupported is 0, as the read-audio reply
    // handling also treats it.
    bool surroundAllowed() const { return surroundSupported != 0 || w.m_headsetModel == 1; }

    QString shownName(const ModeData &mode) const
    {
        // Presets report their button text; custom modes and presets missing from the catalogue
        // report the stored name.
        if (mode.customizeType == 0)
            if (const PresetEntry *entry = presetEntry(mode.type, mode.name))
                return shownPresetName(*entry);
        return mode.name;
    }

    bool onTab(ModeType type) const { return w.ui.tabWidget->currentIndex() == int(type); }

    void applyPreset(ModeType type, const QString &dataName)
    {
        const PresetEntry *entry = presetEntry(type, dataName);
        // Found by object name; with no catalogue entry or no such button the command does
        // nothing.
        QRadioButton *button = entry ? w.findChild<QRadioButton *>(entry->buttonName) : nullptr;
        if (!button)
            return;
        // On its own tab a click runs the button's slot directly.
        if (onTab(type)) {
            button->click();
            return;
        }
        // Selected first, the tab change re-applies it through its slot: one upload, as a
        // user who had picked it on that tab before and now turns to the tab.
        button->setChecked(true);
        w.setTabWidgetIndex(type);
    }

    QRadioButton *laidOutCustomButton(ModeType type, const QString &name) const
    {
        // Only the five layout positions are searched, and hidden buttons are skipped, so a mode
        // that is not laid out is not found.
        for (int position = 0; position < 5; ++position) {
            QRadioButton *button = w.getCustomizeButton(type, position);
            if (button && !button->isHidden() && modeNameOf(button) == name)
                return button;
        }
        return nullptr;
    }

    void applyCustom(ModeType type, const QString &name)
    {
        QRadioButton *customize = type == Stereo ? w.ui.radioButton_Stereo_Customize : w.ui.radioButton_Surround_Customize;
        // The custom buttons are laid out only while "Customize" is checked; otherwise the longer
        // path below is taken.
        if (QRadioButton *button = customize->isChecked() ? laidOutCustomButton(type, name) : nullptr) {
            if (onTab(type)) {
                button->click();
            } else {
                button->setChecked(true);
                w.setTabWidgetIndex(type);
            }
            return;
        }
        // The way a user goes: the tab, "Customize" (which lays the custom buttons out and
        // applies one of them), then the mode's own button.
        if (!onTab(type))
            w.setTabWidgetIndex(type);
        customize->click();
        QRadioButton *button = laidOutCustomButton(type, name);
        if (!button)
            return;
        const ModeData *applied = w.m_writeReadJson->getCurrentMode();
        // Clicking "Customize" may already have applied this very mode; clicking its button again
        // would upload it a second time.
        const bool alreadyApplied = button->isChecked() && applied && applied->customizeType == 1 &&
                                    applied->type == type && applied->name == name;
        if (!alreadyApplied)
            button->click();
    }

    // A command takes over from a slider the user is still dragging, as a click elsewhere
    // would: the drag ends where it is, so the rest of the mouse movement cannot edit the
    // mode the command applies.
    void endSliderDrags()
    {
        for (const ModeType type : {Stereo, Surround}) {
            for (int band = 0; band < kBandCount; ++band) {
                // Both types' sliders are checked, not only those of the visible tab.
                QSlider *slider = w.getBandSlider(type, band);
                if (!slider || !slider->isSliderDown())
                    continue;
                // A left-button release at the slider's centre with no buttons left held, the
                // event a slider needs to end its drag.
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(slider->rect().center()), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(slider, &release);
            }
        }
    }

    ToneTuningTool &w;
    // Applies modes through this control while programs with rules play sound.
    std::unique_ptr<AppModes> m_appModes;
};

} // namespace

// The caller owns the control, which keeps a reference to the window and must not outlive it.
std::unique_ptr<HeadsetControl> createHeadsetControl(ToneTuningTool &window)
{
    return std::make_unique<WindowHeadsetControl>(window);
}
