// Preset radio buttons, the tabs, the button groups and applying a mode record.
#include "window/ToneTuningTool.h"
#include "window/modenumbers.h"

#include "device/UsbHidOperation.h"
#include "diagnostics/debuglog.h"
#include "profiles/WriteReadJson.h"

#include <QButtonGroup>
#include <QDebug>
#include <QMessageBox>
#include <QRadioButton>
#include <QThread>

#include <initializer_list>

namespace
{

using ButtonMember = QRadioButton *Ui_ToneTuningToolClass::*;

// Ties one preset radio button, given as a member pointer into the UI, to its sound type and
// per-type position; presetClicked reaches the button through window.ui.*button.
struct PresetSlot {
    ButtonMember button;
    ModeType type;
    int position;         // radio position, which the store turns into a preset name
    const char *logValue; // null: the slot writes no log entry
    // The handler name written to the debug log beside logValue.
    const char *slotName;
};

// Positions count from 0 within each type and follow the order of the tab's button array below;
// Surround DeepBass and FPS carry a null logValue, so clicking them writes nothing to the log.
const PresetSlot kStereoPop{&Ui_ToneTuningToolClass::radioButton_Stereo_Pop, Stereo, 0, "Stereo Pop",
                            "on_RadioButton_Stereo_Pop_Clicked"};
const PresetSlot kStereoRockRoll{&Ui_ToneTuningToolClass::radioButton_Stereo_RockRoll, Stereo, 1,
                                 "Stereo RockRoll", "on_RadioButton_Stereo_RockRoll_Clicked"};
const PresetSlot kStereoDeepBass{&Ui_ToneTuningToolClass::radioButton_Stereo_DeepBass, Stereo, 2,
                                 "Stereo DeepBass", "on_RadioButton_Stereo_DeepBass_Clicked"};
const PresetSlot kStereoJazz{&Ui_ToneTuningToolClass::radioButton_Stereo_Jazz, Stereo, 3, "Stereo Jazz",
                             "on_RadioButton_Stereo_Jazz_Clicked"};
const PresetSlot kStereoClassic{&Ui_ToneTuningToolClass::radioButton_Stereo_Classic, Stereo, 4,
                                "Stereo Classic", "on_RadioButton_Stereo_Classic_Clicked"};
const PresetSlot kStereoTavoStandard{&Ui_ToneTuningToolClass::radioButton_Stereo_TavoStandard, Stereo, 5,
                                     "Stereo TavoStandard", "on_RadioButton_Stereo_TavoStandard_Clicked"};
const PresetSlot kSurroundDeepBass{&Ui_ToneTuningToolClass::radioButton_Surround_DeepBass, Surround, 0,
                                   nullptr, "on_RadioButton_Surround_DeepBass_Clicked"};
const PresetSlot kSurroundFPS{&Ui_ToneTuningToolClass::radioButton_Surround_FPS, Surround, 1, nullptr,
                              "on_RadioButton_Surround_FPS_Clicked"};
const PresetSlot kSurroundMoba{&Ui_ToneTuningToolClass::radioButton_Surround_Moba, Surround, 2,
                               "Surround Moba", "on_RadioButton_Surround_Moba_Clicked"};
const PresetSlot kSurroundTavoStandard{&Ui_ToneTuningToolClass::radioButton_Surround_TavoStandard, Surround,
                                       3, "Surround TavoStandard",
                                       "on_RadioButton_Surround_TavoStandard_Clicked"};

// The presets of each tab in the order the tab handler looks for the selected one.
const ButtonMember kStereoPresetButtons[] = {
    &Ui_ToneTuningToolClass::radioButton_Stereo_Pop,
    &Ui_ToneTuningToolClass::radioButton_Stereo_RockRoll,
    &Ui_ToneTuningToolClass::radioButton_Stereo_DeepBass,
    &Ui_ToneTuningToolClass::radioButton_Stereo_Jazz,
    &Ui_ToneTuningToolClass::radioButton_Stereo_Classic,
    &Ui_ToneTuningToolClass::radioButton_Stereo_TavoStandard,
};
// Surround positions 0 to 3 follow this order.
const ButtonMember kSurroundPresetButtons[] = {
    &Ui_ToneTuningToolClass::radioButton_Surround_DeepBass,
    &Ui_ToneTuningToolClass::radioButton_Surround_FPS,
    &Ui_ToneTuningToolClass::radioButton_Surround_Moba,
    &Ui_ToneTuningToolClass::radioButton_Surround_TavoStandard,
};

// The spectrum stream switch and the re-applied preset's upload are two requests the
// headset should not get back to back.
constexpr unsigned long kSwitchSettleMs = 10;

// The mode number depends on the headset model as well as on the type and position, so the same
// preset can upload differently for model 0, which means no headset or an unknown one, and for
// models 1 to 3.
void uploadPreset(ToneTuningTool &window, const PresetSlot &slot)
{
    window.sendPEQParameter(soundCodeOf(slot.type),
                            presetModeNumber(slot.type, slot.position, window.m_headsetModel));
}

// `line` is the caller's __LINE__, so the log points at the handler that was clicked rather than
// at this helper.
void presetClicked(ToneTuningTool &window, const PresetSlot &slot, int line)
{
    if (slot.logValue)
        writeDebugLog("mode Clicked", slot.logValue, "ToneTuningTool", slot.slotName, line);
    // A click that leaves the button unchecked stops after the log entry.
    if (!(window.ui.*slot.button)->isChecked())
        return;
    // A null mode means the store has no preset at that position: the screen and the settings file
    // are left alone, but the upload below still happens.
    ModeData *mode = slot.type == Stereo ? window.m_writeReadJson->getStereoPreset(slot.position)
                                         : window.m_writeReadJson->getSurroundPreset(slot.position);
    // The settings file is rewritten before the upload: what the headset gets is always
    // what the program remembers for it.
    if (mode)
        window.soundBtnEvent(mode);
    uploadPreset(window, slot);
}

// Runs the slot of the tab's selected mode again, so that the headset and the settings
// file follow the tab the user is looking at.
template <std::size_t N>
void reapplySelection(ToneTuningTool &window, ModeType type, const ButtonMember (&presets)[N],
                      QRadioButton *customize)
{
    // The presets share an exclusive button group, so at most one is checked, and only the first
    // checked one found is clicked again.
    for (ButtonMember preset : presets) {
        if ((window.ui.*preset)->isChecked()) {
            (window.ui.*preset)->click();
            return;
        }
    }
    if (customize->isChecked()) {
        // The surround custom view uses a taller tab widget, 192 pixels against the 162 that
        // soundBtnEvent sets.
        if (type == Surround)
            window.ui.tabWidget->setGeometry(44, 100, 1089, 192);
        bool customChecked = false;
        // Every checked custom button is clicked; the exclusive custom group normally leaves just
        // one.
        for (int position = 0; position < kCustomPositions; ++position) {
            QRadioButton *button = window.getCustomizeButton(type, position);
            if (button->isChecked()) {
                customChecked = true;
                button->click();
            }
        }
        // "Customize" without custom modes shows flat bands; the headset, which played the
        // other tab's mode meanwhile, gets them again.
        if (!customChecked)
            window.onCustomizeClicked(type);
        return;
    }
    // With neither a preset nor Customize checked nothing is sent to the headset: the edit
    // controls hide, and add and delete show only if some custom button of the type is visible.
    bool anyCustomVisible = false;
    for (int position = 0; position < kCustomPositions; ++position)
        anyCustomVisible = anyCustomVisible || window.getCustomizeButton(type, position)->isVisible();
    window.setCustomizeEditVisible(false);
    window.setCustomizeAddAndDeleteVisible(anyCustomVisible, type);
}

void setWidgetsVisible(std::initializer_list<QWidget *> widgets, bool visible)
{
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

} // namespace

void ToneTuningTool::on_RadioButton_Stereo_Pop_Clicked()
{
    presetClicked(*this, kStereoPop, __LINE__);
}
void ToneTuningTool::on_RadioButton_Stereo_RockRoll_Clicked()
{
    presetClicked(*this, kStereoRockRoll, __LINE__);
}
void ToneTuningTool::on_RadioButton_Stereo_DeepBass_Clicked()
{
    presetClicked(*this, kStereoDeepBass, __LINE__);
}
void ToneTuningTool::on_RadioButton_Stereo_Jazz_Clicked()
{
    presetClicked(*this, kStereoJazz, __LINE__);
}
void ToneTuningTool::on_RadioButton_Stereo_Classic_Clicked()
{
    presetClicked(*this, kStereoClassic, __LINE__);
}
void ToneTuningTool::on_RadioButton_Stereo_TavoStandard_Clicked()
{
    presetClicked(*this, kStereoTavoStandard, __LINE__);
}
void ToneTuningTool::on_RadioButton_Surround_DeepBass_Clicked()
{
    presetClicked(*this, kSurroundDeepBass, __LINE__);
}
void ToneTuningTool::on_RadioButton_Surround_FPS_Clicked()
{
    presetClicked(*this, kSurroundFPS, __LINE__);
}
void ToneTuningTool::on_RadioButton_Surround_Moba_Clicked()
{
    presetClicked(*this, kSurroundMoba, __LINE__);
}
void ToneTuningTool::on_RadioButton_Surround_TavoStandard_Clicked()
{
    presetClicked(*this, kSurroundTavoStandard, __LINE__);
}

void ToneTuningTool::on_TabWidget_Clicked(int index)
{
    // Choosing the surround tab is bounced back to stereo only when surround is unsupported and
    // the headset is not model 1; model 1 keeps the tab either way.
    if (surroundSupported == 0 && index == Surround && m_headsetModel != 1) {
        qDebug() << "Kelm TabWidget_Clicked:" << surroundSupported.load() << m_headsetModel;
        // Handled in full (the stereo selection re-applied) before the box opens.
        setTabWidgetIndex(Stereo);
        QMessageBox box(QMessageBox::Information, "prompt", "The device does not support this algorithm",
                        QMessageBox::Ok);
        box.exec();
        // Returning here keeps the surround case below from running after the bounce.
        return;
    }

    switch (index) {
    case 0:
        // Tab index 0 is surround with m_soundMode 2, index 1 is stereo with 1, and index 2 has
        // neither sound type, with 3.
        m_soundMode = 2;
        ui.widget_Param_Stereo->hide();
        ui.widget_Param_Surround->show();
        ui.groupBox_Stereo_Spectrum->hide();
        setWidgetsVisible({ui.groupBox_SurroundTest, ui.pushButton_SurroundTest, ui.label_Horn_Left,
                           ui.label_Horn_Right, ui.label_Horn_Up, ui.label_Horn_LeftUp,
                           ui.label_Horn_LeftDown, ui.label_Horn_RightUp, ui.label_Horn_RightDown,
                           ui.label_dB, ui.label_Hz},
                          true);
        // The spectrum stream is always switched off on the surround tab, then re-applying the
        // selection sends that tab's mode.
        switchSpectrumStream(0);
        QThread::msleep(kSwitchSettleMs);
        reapplySelection(*this, Surround, kSurroundPresetButtons, ui.radioButton_Surround_Customize);
        break;
    case 1:
        m_soundMode = 1;
        ui.widget_Param_Stereo->show();
        ui.widget_Param_Surround->hide();
        ui.groupBox_Stereo_Spectrum->show();
        ui.groupBox_SurroundTest->hide();
        showSpectrumPanel();
        ui.label_dB->show();
        ui.label_Hz->show();
        // A speaker test belongs to the surround tab and is abandoned when stereo is shown.
        if (m_testPlaying)
            abandonSpeakerTest();
        // Only model 0 streams a spectrum, and only while the window is on screen; the
        // other models show the headset picture instead.
        switchSpectrumStream(spectrumWanted() ? 1 : 0);
        QThread::msleep(kSwitchSettleMs);
        reapplySelection(*this, Stereo, kStereoPresetButtons, ui.radioButton_Stereo_Customize);
        break;
    case 2:
        m_soundMode = 3;
        // The third tab re-applies no mode; it only stops the stream and hides every equaliser
        // control.
        switchSpectrumStream(0);
        setWidgetsVisible({ui.widget_Param_Stereo, ui.widget_Param_Surround, ui.groupBox_Stereo_Spectrum,
                           ui.groupBox_SurroundTest, ui.lineEdit_CustomName, ui.pushButton_CustomReset,
                           ui.pushButton_CustomSave, ui.label_dB, ui.label_Hz},
                          false);
        break;
    default:
        break;
    }
}

// Stores the mode, lays out the view for a preset (customizeType 0) or a custom mode (1), and only
// then, with a headset open, moves the sliders to the mode's bands. Without a headset the sliders
// keep their old values, and the box shows on every call.
void ToneTuningTool::soundBtnEvent(ModeData *data)
{
    // Remembered even without a headset, so the next connection starts with it.
    m_writeReadJson->setCurrentMode(data);
    ui.tabWidget->setGeometry(44, 100, 1089, 162);
    // Any type other than Stereo is treated as Surround.
    const ModeType type = data->type == Stereo ? Stereo : Surround;
    if (data->customizeType == 0) {
        setCustomizeVisible(false, type);
        if (type == Stereo)
            ui.groupBox_Stereo->hide();
        else
            ui.groupBox_Surround->hide();
        setCustomizeEditVisible(false);
    } else {
        setCustomizeEditVisible(true);
    }
    // Presets are fixed; only custom modes can be edited with the sliders.
    setSliderEnable(data->customizeType == 1, type);
    if (deviceOpen == 0) {
        QMessageBox box(QMessageBox::Warning, "warning", "Please Insert Device!", QMessageBox::Ok);
        box.exec();
        return;
    }
    qDebug() << data->parameter;
    setSliderValue(data->parameter, type);
}

void ToneTuningTool::setTabWidgetIndex(int index)
{
    ui.tabWidget->setCurrentIndex(index);
}

// Every id is 0 and Qt button groups are exclusive by default. Putting Customize in the preset
// group makes it exclude the presets of its type, while each type's custom buttons exclude only
// one another in their own group.
void ToneTuningTool::initButtonGroup()
{
    qDebug() << "***** Init ButtonGroup! *****";
    // Parented to the window so a window that is destroyed takes its groups along.
    m_stereoPresetGroup = new QButtonGroup(this);
    m_surroundPresetGroup = new QButtonGroup(this);
    m_surroundCustomGroup = new QButtonGroup(this);
    m_stereoCustomGroup = new QButtonGroup(this);
    for (ButtonMember preset : kStereoPresetButtons)
        m_stereoPresetGroup->addButton(ui.*preset, 0);
    m_stereoPresetGroup->addButton(ui.radioButton_Stereo_Customize, 0);
    for (ButtonMember preset : kSurroundPresetButtons)
        m_surroundPresetGroup->addButton(ui.*preset, 0);
    m_surroundPresetGroup->addButton(ui.radioButton_Surround_Customize, 0);
    // For each position, both the surround and the stereo custom button are added, each to the
    // group of its own type.
    for (int position = 0; position < kCustomPositions; ++position) {
        m_surroundCustomGroup->addButton(getCustomizeButton(Surround, position), 0);
        m_stereoCustomGroup->addButton(getCustomizeButton(Stereo, position), 0);
    }
}
