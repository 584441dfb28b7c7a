#include "session/appmodes.h"

#include "app/headsetcontrol.h"
#include "app/scriptanswers.h"
#include "profiles/WriteReadJson.h"
#include "profiles/jsonfiles.h"
#include "session/appmodepolicy.h"
#include "session/soundstreamsloader.h"

#include <QDebug>

namespace
{

QString typeName(int type)
{
    return type == Stereo ? scriptnames::kStereo : scriptnames::kSurround;
}

// The USB ids of every headset model with a preset file, to tell their sound cards.
std::vector<UsbId> headsetIds(const WriteReadJson &store)
{
    std::vector<UsbId> ids;
    for (const auto &entry : store.presetDevices)
        ids.push_back(UsbId{hexToInt(entry.second->vid), hexToInt(entry.second->pid)});
    return ids;
}

} // namespace

// Applies modes through the headset control as its buttons would, keeping the settings
// file's record (the user's own mode) out of it.
class AppModes::Target : public AppModeTarget
{
  public:
    Target(WriteReadJson &store, HeadsetControl &control) : m_store(store), m_control(control) {}

    bool applying = false; // the mode being applied now is this class's, not the user's

    QString applyRuleMode(const AppModeRule &rule) override
    {
        if (!m_control.status().connected)
            return "no headset connected";
        if (m_control.waitingForUser())
            return "the program waits for an answer to its message box";
        const ModeLookup lookup = lookUpMode(m_control.modes(), rule.name, typeName(rule.type));
        if (!lookup.found)
            return lookup.message;
        applying = true;
        m_store.holdRememberedMode(true);
        m_control.applyMode(lookup.mode);
        m_store.holdRememberedMode(false);
        applying = false;
        return QString();
    }

    void restoreUserMode() override
    {
        const ModeData *mode = m_store.rememberedMode();
        if (!mode || !m_control.status().connected || m_control.waitingForUser())
            return;
        // A preset is found by the name its file gives it, a custom mode by its own.
        const ModeLookup lookup = lookUpMode(m_control.modes(), mode->name, typeName(mode->type));
        if (!lookup.found)
            return;
        applying = true;
        m_control.applyMode(lookup.mode);
        applying = false;
    }

  private:
    WriteReadJson &m_store;
    HeadsetControl &m_control;
};

AppModes::AppModes(WriteReadJson &store, HeadsetControl &control, StreamsFactory streams)
    : m_store(store), m_factory(streams ? std::move(streams) : StreamsFactory(createServerSoundStreams)),
      m_target(std::make_unique<Target>(store, control)), m_policy(std::make_unique<AppModePolicy>(*m_target))
{
    connect(&store, &WriteReadJson::appModesChanged, this, &AppModes::rulesChanged);
    connect(&store, &WriteReadJson::modeRemembered, this, &AppModes::modeRemembered);
    rulesChanged();
}

AppModes::~AppModes()
{
    m_streams.reset();
}

QString AppModes::automaticProgram() const
{
    return m_policy->automaticProgram();
}

void AppModes::rulesChanged()
{
    m_policy->setRules(m_store.appModes);
    if (m_store.appModes.empty()) {
        if (m_streams) {
            // Without rules the program keeps its old footprint: no connection, no wake-up.
            m_streams.reset();
            m_policy->serverLost();
        }
        return;
    }
    if (m_streams)
        return;
    m_streams = m_factory(headsetIds(m_store));
    if (!m_streams)
        return;
    AppModePolicy *policy = m_policy.get();
    connect(m_streams.get(), &SoundStreams::streamChanged, policy, &AppModePolicy::streamChanged);
    connect(m_streams.get(), &SoundStreams::streamRemoved, policy, &AppModePolicy::streamRemoved);
    connect(m_streams.get(), &SoundStreams::serverLost, policy, &AppModePolicy::serverLost);
}

void AppModes::modeRemembered()
{
    if (!m_target->applying)
        m_policy->userChoseMode();
}
