#include "session/soundstreamsloader.h"

#include "session/soundstreamsmodule.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <dlfcn.h>

namespace
{

const char kModuleFileName[] = "ToneTuningTool-pulse.so";

// Kept for the rest of the run once loaded: libpulse keeps thread-local state that must
// not outlive its code, so the module is never closed again.
const SoundStreamsModule *loadModule()
{
    static const SoundStreamsModule *loaded = nullptr;
    if (loaded)
        return loaded;
    const QString file = soundStreamsModuleFile();
    void *handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qDebug().noquote() << "Sound server module" << file
                           << "cannot be loaded:" << QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<SoundStreamsModuleEntry>(dlsym(handle, kSoundStreamsModuleEntry));
    const SoundStreamsModule *module = entry ? entry() : nullptr;
    if (!module || module->version != kSoundStreamsModuleVersion) {
        qDebug().noquote() << "Sound server module" << file << "is not one of this build";
        dlclose(handle);
        return nullptr;
    }
    loaded = module;
    return loaded;
}

// The folder where the server's socket appears: the one PULSE_SERVER names, else the
// session's runtime folder's "pulse" (PulseAudio's and pipewire-pulse's alike).
QString socketFolder()
{
    QString server = qEnvironmentVariable("PULSE_SERVER");
    if (server.startsWith("unix:"))
        server = server.mid(5);
    if (server.startsWith('/'))
        return QFileInfo(server).absolutePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + "/pulse";
}

class ServerSoundStreams : public SoundStreams
{
  public:
    ServerSoundStreams(const SoundStreamsModule &module, const std::vector<UsbId> &ids)
        : m_module(module), m_ids(ids)
    {
        m_events = SoundStreamEvents{this, onChanged, onRemoved, onConnection};
        m_retryTimer.setSingleShot(true);
        connect(&m_retryTimer, &QTimer::timeout, this, &ServerSoundStreams::attempt);
        connect(&m_folderWatch, &QFileSystemWatcher::directoryChanged, this,
                &ServerSoundStreams::folderChanged);
        attempt();
    }

    ~ServerSoundStreams() override
    {
        if (m_watcher)
            m_module.disconnect(m_watcher);
    }

  private:
    static void onChanged(void *owner, const SoundStream &stream)
    {
        emit static_cast<ServerSoundStreams *>(owner)->streamChanged(stream);
    }
    static void onRemoved(void *owner, quint32 index)
    {
        emit static_cast<ServerSoundStreams *>(owner)->streamRemoved(index);
    }
    static void onConnection(void *owner, bool ready)
    {
        auto *self = static_cast<ServerSoundStreams *>(owner);
        if (ready) {
            self->connected();
            return;
        }
        // The watcher is freed outside libpulse's own callback; a queued call on this
        // object is dropped with it.
        QMetaObject::invokeMethod(
            self, [self] { self->failed(); }, Qt::QueuedConnection);
    }

    void attempt()
    {
        m_retryTimer.stop();
        m_changedDuringAttempt = false;
        m_watcher = m_module.connect(m_events, m_ids);
        if (!m_watcher)
            failed();
    }

    void connected()
    {
        stopWatchingFolder();
        m_retryDelayMs = 0;
        qDebug().noquote() << (m_everConnected ? "Sound server: back, following its streams again"
                                               : "Sound server: connected, following its streams");
        if (m_everConnected)
            emit serverBack();
        m_everConnected = true;
        m_connected = true;
    }

    void failed()
    {
        if (m_watcher) {
            m_module.disconnect(m_watcher);
            m_watcher = nullptr;
        }
        const bool wasConnected = m_connected;
        m_connected = false;
        if (wasConnected) {
            qDebug().noquote() << "Sound server: gone; the rules wait for it";
            emit serverLost();
            // A server started on demand by its socket (systemd) answers at once; any
            // other comes back with a new socket in the folder.
            watchFolder();
            m_retryDelayMs = kFirstRetryMs;
            attempt();
            return;
        }
        if (!m_waitTraced && !m_everConnected)
            qDebug().noquote() << "Sound server: none yet; the rules wait for it";
        m_waitTraced = true;
        watchFolder();
        if (m_changedDuringAttempt) {
            m_retryDelayMs = kFirstRetryMs;
            QMetaObject::invokeMethod(
                this, [this] { attempt(); }, Qt::QueuedConnection);
        } else if (m_retryDelayMs > 0 && m_retryDelayMs <= kLastRetryMs) {
            // A socket appears before its server listens on it, and a server that went
            // away may be on its way back: after a change in the folder or a loss, a few
            // attempts follow at growing intervals, then only the next change.
            m_retryTimer.start(m_retryDelayMs);
            m_retryDelayMs *= 2;
        } else {
            m_retryDelayMs = 0;
        }
    }

    void watchFolder()
    {
        const QString folder = socketFolder();
        if (folder.isEmpty())
            return; // no session folder: nothing can tell when a server comes
        // Until the socket's folder exists, its parent tells when it does.
        const QString watched = QFileInfo(folder).isDir() ? folder : QFileInfo(folder).absolutePath();
        if (m_folderWatch.directories() == QStringList{watched})
            return;
        stopWatchingFolder();
        m_folderWatch.addPath(watched);
    }

    void stopWatchingFolder()
    {
        if (!m_folderWatch.directories().isEmpty())
            m_folderWatch.removePaths(m_folderWatch.directories());
    }

    void folderChanged()
    {
        if (m_connected)
            return;
        if (m_watcher) {
            m_changedDuringAttempt = true;
            return;
        }
        m_retryDelayMs = kFirstRetryMs;
        attempt();
    }

    const SoundStreamsModule &m_module;
    const std::vector<UsbId> m_ids;
    SoundStreamEvents m_events{};
    void *m_watcher = nullptr;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_waitTraced = false;
    bool m_changedDuringAttempt = false;
    QFileSystemWatcher m_folderWatch;
    // After a change in the socket's folder or a loss: 50, 100, ... 3200 ms, 6.3 s in all.
    static constexpr int kFirstRetryMs = 50;
    static constexpr int kLastRetryMs = 3200;
    int m_retryDelayMs = 0; // 0: no attempts pending
    QTimer m_retryTimer;
};

} // namespace

QString soundStreamsModuleFile()
{
    const QString chosen = qEnvironmentVariable("TONETUNINGTOOL_PULSE_MODULE");
    if (!chosen.isEmpty())
        return chosen;
    return QCoreApplication::applicationDirPath() + '/' + QLatin1String(kModuleFileName);
}

std::unique_ptr<SoundStreams> createServerSoundStreams(const std::vector<UsbId> &ids)
{
    // libpulse's events arrive on the GLib main context, which only a GLib event loop
    // runs (Qt's, unless QT_NO_GLIB is set).
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        qDebug().noquote() << "Sound server: not followed, the event loop is not GLib's (QT_NO_GLIB?)";
        return nullptr;
    }
    const SoundStreamsModule *module = loadModule();
    if (!module)
        return nullptr;
    return std::make_unique<ServerSoundStreams>(*module, ids);
}
