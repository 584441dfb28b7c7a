#pragma once

// A private sound server for a test: Debian's pulseaudio with a null sink, or PipeWire with
// pipewire-pulse and WirePlumber (tests/appmodes/pipewire-session.sh) and a null sink, its
// socket in a runtime folder of the test's own (XDG_RUNTIME_DIR is pointed there for the
// whole process, so the program under test and the players find it and nothing else does),
// and real players: paplay under a program's name, and the corking player for pauses.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

class SoundServer
{
  public:
    SoundServer()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder()));
        qunsetenv("PULSE_SERVER");
        // A root user (CI containers) has a PulseAudio that wants a system instance; a
        // session one runs as well with its own folders.
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtimeFolder() + "/pulse"));
        writeSilence();
    }
    ~SoundServer()
    {
        endAll();
        stop();
    }

    QString runtimeFolder() const { return m_dir.filePath("run"); }
    QString socketPath() const { return runtimeFolder() + "/pulse/native"; }

    enum Kind { PulseAudio, PipeWire };
    Kind kind() const { return m_kind; }
    bool running() const { return m_server != nullptr; }

    // Starts the server and waits until it answers.
    bool start(Kind kind = PulseAudio)
    {
        m_server = std::make_unique<QProcess>();
        m_kind = kind;
        if (kind == PipeWire) {
            m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_server->start("sh",
                            {qEnvironmentVariable("TTT_SOURCE_DIR") + "/tests/appmodes/pipewire-session.sh"});
        } else {
            m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_server->start("pulseaudio", {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
                                           "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                           "--load=module-native-protocol-unix", "--load=module-null-sink"});
        }
        if (!m_server->waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        bool sinkLoaded = kind == PulseAudio;
        while (clock.elapsed() < 20000) {
            const QString info = pactl({"info"});
            if (info.contains("Server String") && !sinkLoaded)
                sinkLoaded = pactl({"load-module", "module-null-sink"}).toInt() > 0;
            // Until WirePlumber has chosen the default sink, a new stream stays unlinked
            // and paused for good.
            if (sinkLoaded && info.contains("Default Sink: ") &&
                !info.contains("Default Sink: @DEFAULT_SINK@"))
                return true;
            QSignalSpy finished(m_server.get(),
                                QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
            if (finished.wait(100))
                return false;
        }
        return false;
    }

    // Ends the server at once, as a crash does: no goodbye to its clients.
    void kill()
    {
        if (!m_server)
            return;
        m_server->kill();
        m_server->waitForFinished(10000);
        m_server.reset();
    }

    void stop()
    {
        if (!m_server)
            return;
        m_server->terminate();
        if (!m_server->waitForFinished(10000))
            kill();
        m_server.reset();
    }

    QString pactl(const QStringList &arguments) const
    {
        QProcess process;
        process.start("pactl", arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The number of streams playing now.
    int streamCount() const
    {
        return pactl({"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts).size();
    }

    // paplay plays the silence with the sound server told `program` is its binary.
    void play(int key, const QString &program)
    {
        auto process = std::make_unique<QProcess>();
        process->start("paplay", {"--property=application.process.binary=" + program, silencePath()});
        process->waitForStarted(10000);
        m_players[key] = std::move(process);
    }

    // The corking player under the name `program`; waits until it plays.
    bool playPausable(int key, const QString &program)
    {
        const QString copy = m_dir.filePath("bin/" + program);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        if (!QFile::exists(copy) &&
            !QFile::copy(qEnvironmentVariable("TTT_TESTS_DIR") + "/ttt_corkingplayer", copy))
            return false;
        auto process = std::make_unique<QProcess>();
        process->start(copy, QStringList());
        if (!process->waitForStarted(10000))
            return false;
        QProcess *player = process.get();
        m_players[key] = std::move(process);
        return waitForLine(*player, "playing");
    }

    bool cork(int key, bool corked)
    {
        QProcess &player = *m_players.at(key);
        player.write(corked ? "cork\n" : "uncork\n");
        return waitForLine(player, corked ? "corked" : "uncorked");
    }

    // Ends a player as closing it does.
    void end(int key)
    {
        const auto found = m_players.find(key);
        if (found == m_players.end())
            return;
        found->second->terminate();
        found->second->waitForFinished(10000);
        m_players.erase(found);
    }

    void endAll()
    {
        while (!m_players.empty())
            end(m_players.begin()->first);
    }

  private:
    QString silencePath() const { return m_dir.filePath("silence.wav"); }

    // Five minutes of silence, 8 kHz mono 8 bit: longer than any row plays.
    void writeSilence()
    {
        const quint32 rate = 8000;
        const quint32 bytes = rate * 300;
        QByteArray header = "RIFF";
        auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
        auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
        u32(36 + bytes);
        header += "WAVEfmt ";
        u32(16);
        u16(1); // PCM
        u16(1); // mono
        u32(rate);
        u32(rate); // bytes per second
        u16(1);    // block
        u16(8);    // bits
        header += "data";
        u32(bytes);
        QFile file(silencePath());
        file.open(QIODevice::WriteOnly);
        file.write(header);
        file.write(QByteArray(int(bytes), char(0x80)));
    }

    static bool waitForLine(QProcess &process, const QByteArray &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            while (process.canReadLine())
                if (process.readLine().trimmed() == line)
                    return true;
            if (process.state() != QProcess::Running)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    Kind m_kind = PulseAudio;
    std::map<int, std::unique_ptr<QProcess>> m_players;
};
