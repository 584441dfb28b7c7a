#pragma once

// A command for the running instance, as the command line names it and as it travels
// over the activation channel.

#include <QString>

#include <vector>

struct ScriptCommand {
    enum Kind { Status, ListModes, Mode, Mic, Import, Export, Reapply, AppModeAdd, AppModeRemove, AppModeList };
    Kind kind = Status;
    bool json = false;  // Status, ListModes and AppModeList: answer as JSON instead of plain text
    QString modeName;   // Mode, Export, AppModeAdd: a preset or custom mode name; Import: the new mode's name
    QString modeType;   // Mode, Export, AppModeAdd: "stereo", "surround", or empty for whichever has the
                        // name; Import: the new mode's type, or empty for the current tab's
    QString program;    // AppModeAdd, AppModeRemove: the program a rule is for
    bool micOn = false; // Mic: the noise cancellation switch
    QString file;       // Import, Export: the equaliser file as the command line names it ("-":
                        // standard output); never sent, the client reads and writes it
    std::vector<int> bands; // Import: the ten gains of the new custom mode
};

// Exit codes of a command, for scripts to tell failures apart.
namespace scriptexit
{
constexpr int kOk = 0;
constexpr int kRefused = 1;     // the instance refused: unknown or ambiguous mode, no 7.1 ...
constexpr int kUsage = 2;       // the command line itself is wrong
constexpr int kNoHeadset = 3;   // no headset connected
constexpr int kUnreachable = 4; // no instance could be reached or started, or it answered garbage
} // namespace scriptexit
