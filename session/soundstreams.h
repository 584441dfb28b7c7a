#pragma once

// The streams the desktop's sound server plays, as far as the modes that follow programs
// need them. The real source is the sound server module (soundstreamsmodule.h), loaded
// only while a rule exists; tests drive the policy with a fake source of their own.

#include <QObject>
#include <QString>

#include <vector>

struct SoundStream {
    quint32 index = 0;   // the server's number of the stream; unique while it lives
    QString binary;      // "application.process.binary"; may be empty
    QString name;        // "application.name"; may be empty
    bool corked = false; // paused by its program
    // It plays on a sink of the headset's own sound card, or no card of the headset is
    // present (then every stream counts: the headset may be behind another card).
    bool counts = true;
};

// The USB ids of the headset models the program knows, to tell their sound cards.
struct UsbId {
    int vendor = 0;
    int product = 0;
};

class SoundStreams : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;
    ~SoundStreams() override = default;

  signals:
    // A stream appeared or something of it that matters here changed.
    void streamChanged(const SoundStream &stream);
    void streamRemoved(quint32 index);
    // The server went away (every stream with it) or came back; each once per change.
    void serverLost();
    void serverBack();
};
