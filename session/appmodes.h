#pragma once

// The modes that follow programs, put together: the rules of the settings file, the sound
// server's streams (its module loaded only while a rule exists), the decision of which
// mode is on, and the headset control that applies it as a click would.

#include "profiles/appmoderules.h"
#include "session/soundstreams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppModePolicy;
class HeadsetControl;
class WriteReadJson;

class AppModes : public QObject
{
    Q_OBJECT

  public:
    using StreamsFactory = std::function<std::unique_ptr<SoundStreams>(const std::vector<UsbId> &ids)>;

    // `streams` makes the source of streams when the first rule exists; by default the
    // sound server module's.
    AppModes(WriteReadJson &store, HeadsetControl &control, StreamsFactory streams = {});
    ~AppModes() override;

    // The program (as its rule names it) whose mode is on; empty while the user's is.
    QString automaticProgram() const;

  private:
    class Target;

    void rulesChanged();
    void modeRemembered();

    WriteReadJson &m_store;
    StreamsFactory m_factory;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<AppModePolicy> m_policy;
    std::unique_ptr<SoundStreams> m_streams;
};
