#pragma once

// What the commands of the activation channel need from the window, and nothing more:
// read the headset's state and its modes, and act as the user would by clicking. The
// window implements it (window/scripting.cpp), so the channel never touches a widget.

#include "profiles/appmoderules.h"

#include <QString>

#include <vector>

// Names as the command line and the answers use them.
namespace scriptnames
{
const char kStereo[] = "stereo";
const char kSurround[] = "surround";
const char kMicrophone[] = "microphone";
const char kPreset[] = "preset";
const char kCustom[] = "custom";
} // namespace scriptnames

struct HeadsetStatus {
    bool connected = false; // a headset is open and its view is shown
    QString identity;       // eight hexadecimal digits; empty while unknown
    QString vendorId;       // four hexadecimal digits
    QString productId;
    int model = 0;                  // the window's model number
    bool surroundSupported = false; // 7.1 processing can be chosen
    QString tab;                    // "stereo", "surround" or "microphone"
    bool hasMode = false;           // a mode is applied
    QString modeName;
    QString modeType; // "stereo" or "surround"
    QString modeKind; // "preset" or "custom"
    std::vector<int> bands; // the ten gains the sliders of the applied mode's type show
    bool micOn = false;
    // The last save of the settings file failed: the applied mode will not be the one
    // the next start remembers.
    bool settingsSaveFailed = false;
    QString settingsFile; // its path
    QString automaticFor; // the program whose rule put the applied mode on; empty: the user's own
};

struct ModeEntry {
    QString name;   // as the window shows it
    QString alias;  // another name it answers to (a preset's name in the files); may be empty
    QString type;   // "stereo" or "surround"
    QString kind;   // "preset" or "custom"
    bool applied = false;
};

struct ModeList {
    bool surroundSupported = false;
    std::vector<ModeEntry> modes; // stereo ones first, presets before custom modes
};

class HeadsetControl
{
  public:
    virtual ~HeadsetControl() = default;

    virtual HeadsetStatus status() const = 0;
    // A headset is open but not identified yet (its view comes a moment after the open).
    virtual bool headsetPending() const = 0;
    // The window waits for the user (a message box is open): nothing may be clicked now.
    virtual bool waitingForUser() const = 0;
    virtual ModeList modes() const = 0;
    // Applies a mode of `modes()` of the connected headset as clicking its button does.
    virtual void applyMode(const ModeEntry &mode) = 0;
    // As clicking the microphone check box into the state `on`.
    virtual void setMic(bool on) = 0;
    // The ten gains a mode of `modes()` puts on the sliders when it is applied.
    virtual std::vector<int> modeBands(const ModeEntry &mode) const = 0;
    // Stores a new custom mode of the connected headset ("stereo" or "surround", a name no
    // custom mode of that type has, a free position) as the add button does, with `bands`
    // instead of flat ones, then applies it as clicking its button does. False when the
    // store refused it.
    virtual bool addCustomMode(const QString &type, const QString &name, const std::vector<int> &bands) = 0;
    // Sends the connected headset again what the window shows (its applied mode, the
    // microphone switch), as after a wake-up; changes nothing else. False when the headset
    // turned out to be gone.
    virtual bool reapply() = 0;

    // The rules of the modes that follow programs, as the settings file keeps them.
    virtual std::vector<AppModeRule> appModeRules() const = 0;
    // Stores a rule; one for the same program is replaced.
    virtual void setAppModeRule(const AppModeRule &rule) = 0;
    // Returns whether the program had a rule.
    virtual bool removeAppModeRule(const QString &program) = 0;
};
