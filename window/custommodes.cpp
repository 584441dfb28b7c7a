// Custom modes: the "Customize" buttons, the five custom buttons of each type, add,
// clear, save and reset, and restoring the screen for a connected headset.
#include "window/custommodes.h"

#include "window/ToneTuningTool.h"
#include "window/modenumbers.h"

#include "profiles/WriteReadJson.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>

#include <memory>
#include <set>

namespace
{

using ButtonMember = QRadioButton *Ui_ToneTuningToolClass::*;

// Member pointers into the form, one per stereo custom position from 0 upward; getCustomizeButton
// reads a button through them, so a position always names the same button.
const ButtonMember kStereoCustomButtons[kCustomPositions] = {
    &Ui_ToneTuningToolClass::radioButton_Stereo_Custom1, &Ui_ToneTuningToolClass::radioButton_Stereo_Custom2,
    &Ui_ToneTuningToolClass::radioButton_Stereo_Custom3, &Ui_ToneTuningToolClass::radioButton_Stereo_Custom4,
    &Ui_ToneTuningToolClass::radioButton_Stereo_Custom5,
};
// The same table for the surround custom positions.
const ButtonMember kSurroundCustomButtons[kCustomPositions] = {
    &Ui_ToneTuningToolClass::radioButton_Surround_Custom1,
    &Ui_ToneTuningToolClass::radioButton_Surround_Custom2,
    &Ui_ToneTuningToolClass::radioButton_Surround_Custom3,
    &Ui_ToneTuningToolClass::radioButton_Surround_Custom4,
    &Ui_ToneTuningToolClass::radioButton_Surround_Custom5,
};

// Preset data names and the buttons that stand for them, in the order a remembered preset
// is compared with them when a headset's screen is restored.
struct PresetName {
    // Compared with the remembered mode's name; the first equal entry wins.
    const char *name;
    // The form's button clicked when the name matches, which applies that preset through its slot.
    ButtonMember button;
};
const PresetName kStereoPresetNames[] = {
    {"Pop", &Ui_ToneTuningToolClass::radioButton_Stereo_Pop},
    {"Pack&Roll", &Ui_ToneTuningToolClass::radioButton_Stereo_RockRoll},
    {"Jazz", &Ui_ToneTuningToolClass::radioButton_Stereo_Jazz},
    {"Tavo Standard", &Ui_ToneTuningToolClass::radioButton_Stereo_TavoStandard},
    {"Deep Bass", &Ui_ToneTuningToolClass::radioButton_Stereo_DeepBass},
    {"Classic", &Ui_ToneTuningToolClass::radioButton_Stereo_Classic},
};
const PresetName kSurroundPresetNames[] = {
    {"Deep Bass", &Ui_ToneTuningToolClass::radioButton_Surround_DeepBass},
    {"FPS", &Ui_ToneTuningToolClass::radioButton_Surround_FPS},
    {"MOBA", &Ui_ToneTuningToolClass::radioButton_Surround_Moba},
    {"Tavo Standard", &Ui_ToneTuningToolClass::radioButton_Surround_TavoStandard},
};

// Any tab other than Stereo counts as Surround, the microphone tab included, so the save and reset
// handlers check the tab index before calling this.
ModeType typeOfTab(int tab)
{
    return tab == Stereo ? Stereo : Surround;
}

QRadioButton *customizeButtonOf(Ui_ToneTuningToolClass &ui, ModeType type)
{
    return type == Stereo ? ui.radioButton_Stereo_Customize : ui.radioButton_Surround_Customize;
}

// A custom button shows its mode's name as typed ("R&B", not an accelerator on B), so
// "&" is doubled in the text; lookups by button text read the name back undoubled.
void showModeName(QAbstractButton *button, const QString &name)
{
    // The name is copied before doubling, so the caller's string is not changed: "R&B" is shown as
    // "R&&B", and modeNameOf turns it back into "R&B".
    button->setText(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
}

// The button of a mode added at `position`, shown with its name, its group box with it.
QRadioButton *showAddedButton(ToneTuningTool &window, ModeType type, int position, const QString &name)
{
    // Null outside the custom positions, so callers pass a position they have already checked
    // against kCustomPositions.
    QRadioButton *button = window.getCustomizeButton(type, position);
    window.setCustomizeGroupBoxVisible(true, type);
    button->show();
    showModeName(button, name);
    return button;
}

// The store takes the mode; without preset data for the headset it keeps nothing and the
// new button then finds no mode when clicked.
void storeAddedMode(WriteReadJson &store, ModeType type, const QString &name, int position,
                    const std::vector<int> &bands)
{
    auto *mode = new ModeData;
    mode->algorithm = type == Stereo ? "Stereo" : "Surround";
    // A fresh uuid per mode; the save handler tells the applied mode and its stored entry apart
    // from other modes by this uuid, not by name.
    mode->uuid = QUuid::createUuid().toString();
    mode->type = type;
    mode->name = name;
    // The stored position decides which button onCustomizeClicked later puts the mode on.
    mode->index = position;
    mode->parameter = bands;
    // 1 marks a custom mode; 0 is a preset, as clickRememberedMode and the save handler test.
    mode->customizeType = 1;
    store.insertCustomizeMode(mode);
}

void customButtonClicked(ToneTuningTool &window, ModeType type, int position)
{
    // False when the button is not checked or no stored mode carries its name; then nothing is
    // uploaded.
    if (!window.customizeModeClicked(type, position))
        return;
    // The band upload carries the number for this type, position and headset model.
    window.sendPEQParameter(soundCodeOf(type), customModeNumber(type, position, window.m_headsetModel));
}

// Brings one tab to the mode it will show when the user turns to it: its custom modes
// when "Customize" was its choice, else its "Solvane Optimised" preset.
void prepareOtherTab(ToneTuningTool &window, ModeType type, const std::map<QString, ModeData *> &customModes)
{
    QRadioButton *customize = customizeButtonOf(window.ui, type);
    // "Customize" is kept only when it is already checked and the type has modes; otherwise the
    // type falls back to its standard preset.
    if (!customModes.empty() && customize->isChecked()) {
        customize->setChecked(true);
        window.onCustomizeClicked(type);
    } else if (type == Stereo) {
        // click() emits clicked, so the preset's slot runs and applies it, as a user click would.
        window.ui.radioButton_Stereo_TavoStandard->click();
    } else {
        window.ui.radioButton_Surround_TavoStandard->click();
    }
}

template <std::size_t N>
void clickRememberedMode(ToneTuningTool &window, ModeType type, const ModeData &remembered,
                         const PresetName (&presets)[N])
{
    // Preset path: with no matching name nothing is clicked and the tab keeps whatever mode it
    // had.
    if (remembered.customizeType == 0) {
        for (const PresetName &preset : presets) {
            if (remembered.name == QLatin1String(preset.name)) {
                (window.ui.*preset.button)->click();
                return;
            }
        }
        return;
    }
    // Customize is clicked first so that the buttons show their modes' names by position; only
    // then can the remembered name be found on a button.
    customizeButtonOf(window.ui, type)->click();
    for (int position = 0; position < kCustomPositions; ++position) {
        QRadioButton *button = window.getCustomizeButton(type, position);
        if (modeNameOf(button) == remembered.name) {
            button->click();
            return;
        }
    }
}

} // namespace

QString modeNameOf(const QAbstractButton *button)
{
    // "R&&B" reads back as "R&B".
    return button->text().replace(QLatin1String("&&"), QLatin1String("&"));
}

void ToneTuningTool::on_RadioButton_Stereo_Customize_Clicked()
{
    onCustomizeClicked(Stereo);
}
void ToneTuningTool::on_RadioButton_Surround_Customize_Clicked()
{
    onCustomizeClicked(Surround);
}

// Each custom slot passes its fixed position, which picks its button through the tables above.
void ToneTuningTool::on_RadioButton_Stereo_CustomOne_Clicked()
{
    customButtonClicked(*this, Stereo, 0);
}
void ToneTuningTool::on_RadioButton_Stereo_CustomTwo_Clicked()
{
    customButtonClicked(*this, Stereo, 1);
}
void ToneTuningTool::on_RadioButton_Stereo_CustomThree_Clicked()
{
    customButtonClicked(*this, Stereo, 2);
}
void ToneTuningTool::on_RadioButton_Stereo_CustomFour_Clicked()
{
    customButtonClicked(*this, Stereo, 3);
}
void ToneTuningTool::on_RadioButton_Stereo_CustomFive_Clicked()
{
    customButtonClicked(*this, Stereo, 4);
}
void ToneTuningTool::on_RadioButton_Surround_CustomOne_Clicked()
{
    customButtonClicked(*this, Surround, 0);
}
void ToneTuningTool::on_RadioButton_Surround_CustomTwo_Clicked()
{
    customButtonClicked(*this, Surround, 1);
}
void ToneTuningTool::on_RadioButton_Surround_CustomThree_Clicked()
{
    customButtonClicked(*this, Surround, 2);
}
void ToneTuningTool::on_RadioButton_Surround_CustomFour_Clicked()
{
    customButtonClicked(*this, Surround, 3);
}
void ToneTuningTool::on_RadioButton_Surround_CustomFive_Clicked()
{
    customButtonClicked(*this, Surround, 4);
}

void ToneTuningTool::on_PushButton_Stereo_CustomAdd_Clicked()
{
    addCustomizeMode(Stereo);
}
void ToneTuningTool::on_PushButton_Stereo_CustomClear_Clicked()
{
    deleteCustomizeMode(Stereo);
}
void ToneTuningTool::on_PushButton_Surround_CustomAdd_Clicked()
{
    addCustomizeMode(Surround);
}
void ToneTuningTool::on_PushButton_Surround_CustomClear_Clicked()
{
    deleteCustomizeMode(Surround);
}

void ToneTuningTool::on_PushButton_CustomSave_Clicked()
{
    // The microphone tab has no sliders to save, so only the two sound tabs go on.
    const int tab = ui.tabWidget->currentIndex();
    if (tab != Surround && tab != Stereo)
        return;
    const ModeType type = typeOfTab(tab);
    const QString newName = ui.lineEdit_CustomName->text();
    ModeData *current = m_writeReadJson->getCurrentMode();
    // Only a custom mode can be renamed or saved; presets (customizeType 0) are left alone.
    if (!current || current->customizeType != 1)
        return;

    QRadioButton *checked = nullptr;
    // The first checked custom button by position, whether or not it is visible.
    for (int position = 0; position < kCustomPositions && !checked; ++position) {
        if (getCustomizeButton(type, position)->isChecked())
            checked = getCustomizeButton(type, position);
    }
    if (!checked)
        return;

    const std::map<QString, ModeData *> modes = m_writeReadJson->getCustomizeModes(type);
    // Another mode of the type already using the new name blocks the save with a message; the
    // applied mode keeping its own name passes. For example, renaming Mode01 to Mode02 while
    // Mode02 exists shows the warning.
    for (const auto &entry : modes) {
        if (entry.second->uuid != current->uuid && entry.second->name == newName) {
            QMessageBox box(QMessageBox::Information, "warning", "The current name has been applied",
                            QMessageBox::Ok);
            box.exec();
            return;
        }
    }

    // Only the applied mode is saved, and only under its own button: an applied mode of
    // the other sound type, or a checked button that shows another mode, would otherwise
    // relabel a button away from its mode or file the mode over a different one.
    ModeData *stored = nullptr;
    for (const auto &entry : modes) {
        if (entry.second->uuid == current->uuid)
            stored = entry.second;
    }
    if (!stored || modeNameOf(checked) != stored->name)
        return;

    showModeName(checked, newName);
    // The old name is kept before the change so renameCustomizeMode gets both the old name and the
    // updated mode.
    const QString oldName = stored->name;
    // The sliders as they are now become the mode's bands, in both the applied and the stored
    // copy.
    current->parameter = getSliderValue(type);
    current->name = newName;
    stored->name = current->name;
    stored->parameter = current->parameter;
    m_writeReadJson->renameCustomizeMode(oldName, stored);
    m_writeReadJson->writeConfig();
}

void ToneTuningTool::on_PushButton_CustomReset_Clicked()
{
    const int tab = ui.tabWidget->currentIndex();
    if (tab != Stereo && tab != Surround)
        return;
    const ModeType type = typeOfTab(tab);
    // Sliders go back to their reset values before the upload reads them.
    resetSliderValue(type);
    // Reset always sends the flat bands it shows: the limiter may have held its change
    // back, and a held-back move just before would otherwise stay on the headset.
    sendSliderValuesOnce(type, sliderModeNumber(type));
}

void ToneTuningTool::setCustomizeEditVisible(bool enabled)
{
    ui.lineEdit_CustomName->setVisible(enabled);
    ui.pushButton_CustomReset->setVisible(enabled);
    ui.pushButton_CustomSave->setVisible(enabled);
}

void ToneTuningTool::setCustomizeAddAndDeleteVisible(bool enabled, ModeType type)
{
    if (type == Stereo) {
        ui.pushButton_Stereo_CustomAdd->setVisible(enabled);
        ui.pushButton_Stereo_CustomClear->setVisible(enabled);
    } else {
        ui.pushButton_Surround_CustomAdd->setVisible(enabled);
        ui.pushButton_Surround_CustomClear->setVisible(enabled);
    }
}

void ToneTuningTool::setCustomizeGroupBoxVisible(bool enabled, ModeType type)
{
    (type == Stereo ? ui.groupBox_Stereo : ui.groupBox_Surround)->setVisible(enabled);
}

// Shows or hides the add and clear buttons and every custom button of the type, but not its group
// box or the name and save row.
void ToneTuningTool::setCustomizeVisible(bool enabled, ModeType type)
{
    setCustomizeAddAndDeleteVisible(enabled, type);
    for (int position = 0; position < kCustomPositions; ++position)
        getCustomizeButton(type, position)->setVisible(enabled);
}

void ToneTuningTool::onCustomizeClicked(ModeType type)
{
    // The modes are read before the sliders are reset; a type with modes then has one of them
    // applied below, which sets its own bands.
    const std::map<QString, ModeData *> modes = m_writeReadJson->getCustomizeModes(type);
    resetSliderValue(type);
    setCustomizeAddAndDeleteVisible(true, type);
    if (modes.empty()) {
        setCustomizeGroupBoxVisible(false, type);
        setCustomizeEditVisible(false);
        // The headset plays the flat bands shown, under the first custom position's number,
        // and the sliders stay locked as for a preset: with no custom mode to edit, a move
        // could be neither sent nor stored.
        setSliderEnable(false, type);
        sendSliderValuesOnce(type, customModeNumber(type, 0, m_headsetModel));
        return;
    }
    setCustomizeGroupBoxVisible(true, type);
    // Positions that hold a mode. A mode whose index is out of range gets no button; with two
    // modes at one index, the later one in map order (by name) labels it. For example, modes at 0
    // and 2 show buttons 0 and 2 and hide 1, 3 and 4.
    std::set<int> used;
    for (const auto &entry : modes) {
        const int index = entry.second->index;
        if (index < 0 || index >= kCustomPositions)
            continue;
        used.insert(index);
        getCustomizeButton(type, index)->show();
        showModeName(getCustomizeButton(type, index), entry.second->name);
    }
    for (int position = 0; position < kCustomPositions; ++position) {
        if (!used.count(position))
            getCustomizeButton(type, position)->hide();
    }
    // A button that is visible and already checked is clicked again to re-apply its mode.
    // isVisible is false while the window itself is hidden, so in that case the first used
    // position is clicked instead.
    for (int position = 0; position < kCustomPositions; ++position) {
        QRadioButton *button = getCustomizeButton(type, position);
        if (button->isVisible() && button->isChecked()) {
            button->click();
            return;
        }
    }
    // Empty only when every mode's index was out of range; then no mode is applied.
    if (!used.empty())
        getCustomizeButton(type, *used.begin())->click();
}

bool ToneTuningTool::customizeModeClicked(ModeType type, int index)
{
    QRadioButton *button = getCustomizeButton(type, index);
    if (!button || !button->isChecked())
        return false;
    const std::map<QString, ModeData *> modes = m_writeReadJson->getCustomizeModes(type);
    // Looked up by the name the button shows, undoubled, because the store's map is keyed by mode
    // name.
    const auto found = modes.find(modeNameOf(button));
    if (found == modes.end())
        return false;
    // The sliders are unlocked only while a custom mode is applied, so moves can be sent and
    // saved.
    setSliderEnable(true, type);
    soundBtnEvent(found->second);
    // The name box starts from the applied name, so Save renames from there.
    ui.lineEdit_CustomName->setText(found->second->name);
    return true;
}

void ToneTuningTool::addCustomizeMode(ModeType type)
{
    // The count is also the new mode's position: with modes at 0 and 1, the new one goes to 2. A
    // full type adds nothing.
    const int count = int(m_writeReadJson->getCustomizeModes(type).size());
    if (count >= kCustomPositions)
        return;
    // The new mode's bands are the reset slider values read back below.
    resetSliderValue(type);
    const QString name = customizeName(type);
    QRadioButton *button = showAddedButton(*this, type, count, name);
    storeAddedMode(*m_writeReadJson, type, name, count, getSliderValue(type));
    // The click applies and uploads the new mode through customButtonClicked.
    button->click();
}

bool addCustomizeModeWithBands(ToneTuningTool &window, ModeType type, const QString &name,
                               const std::vector<int> &bands)
{
    const std::map<QString, ModeData *> modes = window.m_writeReadJson->getCustomizeModes(type);
    const int count = int(modes.size());
    // Refused when the type is full or the name is already taken; unlike addCustomizeMode, nothing
    // is clicked or applied.
    if (count >= kCustomPositions || modes.count(name))
        return false;
    storeAddedMode(*window.m_writeReadJson, type, name, count, bands);
    // Read back to see whether the store kept the mode.
    if (!window.m_writeReadJson->getCustomizeModes(type).count(name))
        return false;
    // Laid out like the others while "Customize" is the type's choice; otherwise its next
    // click lays every button out by position.
    if (customizeButtonOf(window.ui, type)->isChecked())
        showAddedButton(window, type, count, name);
    return true;
}

void ToneTuningTool::deleteCustomizeMode(ModeType type)
{
    // Only the first checked button whose name is a stored mode is removed.
    for (int position = 0; position < kCustomPositions; ++position) {
        QRadioButton *button = getCustomizeButton(type, position);
        if (!button->isChecked())
            continue;
        const std::map<QString, ModeData *> modes = m_writeReadJson->getCustomizeModes(type);
        const auto found = modes.find(modeNameOf(button));
        if (found == modes.end())
            continue;
        m_writeReadJson->removeCustomizeMode(found->second);
        // Lays the remaining modes out again by their closed-up positions.
        customizeButtonOf(ui, type)->click();
        break;
    }

    bool visibleChecked = false;
    QRadioButton *lastVisible = nullptr;
    for (int position = 0; position < kCustomPositions; ++position) {
        QRadioButton *button = getCustomizeButton(type, position);
        // A button whose position emptied can stay checked while hidden; it is unchecked here.
        if (!button->isVisible() && button->isChecked()) {
            // An exclusive group refuses to clear its checked button.
            QButtonGroup *group = button->group();
            if (group)
                group->setExclusive(false);
            button->setChecked(false);
            if (group)
                group->setExclusive(true);
        }
        if (button->isVisible()) {
            lastVisible = button;
            visibleChecked = visibleChecked || button->isChecked();
        }
    }
    // The last visible button gets checked. setChecked emits no clicked signal, so no mode is
    // applied or uploaded by this.
    if (!visibleChecked && lastVisible)
        lastVisible->setChecked(true);
}

QString ToneTuningTool::customizeName(ModeType type)
{
    std::set<QString> names;
    for (const auto &entry : m_writeReadJson->getCustomizeModes(type))
        names.insert(entry.second->name);
    // The lowest free number wins: with Mode01 and Mode03 taken, Mode02 is returned. Ten and above
    // have no leading zero (Mode10). The loop ends because the set of names is finite.
    for (int i = 1;; ++i) {
        const QString candidate = i <= 9 ? QString("Mode0%1").arg(i) : QString("Mode%1").arg(i);
        if (!names.count(candidate))
            return candidate;
    }
}

void ToneTuningTool::loadUserInformation()
{
    // The clicks below apply other modes first, so the remembered one is set aside.
    const ModeData *applied = m_writeReadJson->getCurrentMode();
    // With no remembered mode, both standard presets are applied, surround first, so the stereo
    // preset is applied last and the stereo tab is shown.
    if (!applied) {
        ui.radioButton_Surround_TavoStandard->click();
        setTabWidgetIndex(Stereo);
        ui.radioButton_Stereo_TavoStandard->click();
        return;
    }
    // Copied by value because the clicks below change the current mode.
    const ModeData remembered = *applied;
    const std::map<QString, ModeData *> stereoModes = m_writeReadJson->getCustomizeModes(Stereo);
    const std::map<QString, ModeData *> surroundModes = m_writeReadJson->getCustomizeModes(Surround);
    if (remembered.type == Stereo) {
        setTabWidgetIndex(Stereo);
        // The other tab is prepared first, so the remembered mode is applied last and ends up as
        // the current one.
        prepareOtherTab(*this, Surround, surroundModes);
        clickRememberedMode(*this, Stereo, remembered, kStereoPresetNames);
    } else {
        setTabWidgetIndex(Surround);
        prepareOtherTab(*this, Stereo, stereoModes);
        clickRememberedMode(*this, Surround, remembered, kSurroundPresetNames);
    }
}

int ToneTuningTool::stringExtractNum(QString content, QPoint range)
{
    // A y of 0 means up to the end of the string, and a negative x starts at 0. Every digit in the
    // range is joined: "Mode07" with range (4, 0) gives "07", which is 7, and "a1b2" gives 12.
    const int end = range.y() == 0 ? content.size() : qMin(range.y(), content.size());
    QString digits;
    for (int i = qMax(range.x(), 0); i < end; ++i) {
        if (content.at(i) >= QLatin1Char('0') && content.at(i) <= QLatin1Char('9'))
            digits.append(content.at(i));
    }
    return digits.toInt();
}

QRadioButton *ToneTuningTool::getCustomizeButton(ModeType type, int index)
{
    // Null outside 0 to kCustomPositions − 1 and for a type that is neither Stereo nor Surround.
    if (index < 0 || index >= kCustomPositions)
        return nullptr;
    if (type == Surround)
        return ui.*kSurroundCustomButtons[index];
    if (type == Stereo)
        return ui.*kStereoCustomButtons[index];
    return nullptr;
}

void ToneTuningTool::setCustomizeButtonText()
{
    // Names go onto buttons in map order (by name), from position 0 upward, not by each mode's
    // stored index as onCustomizeClicked does; visibility is not changed.
    for (ModeType type : {Surround, Stereo}) {
        int position = 0;
        for (const auto &entry : m_writeReadJson->getCustomizeModes(type)) {
            if (position >= kCustomPositions)
                break;
            showModeName(getCustomizeButton(type, position++), entry.second->name);
        }
    }
}
