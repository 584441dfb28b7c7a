#include "session/logindsleep.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

namespace
{

const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
const char kPrepareForSleep[] = "PrepareForSleep";

// Where D-Bus clients find the system bus when the environment names none.
const char kDefaultSystemBus[] = "unix:path=/var/run/dbus/system_bus_socket";

// The system bus's address, read at each connection: libdbus reads it once per process,
// and a program that outlives a bus restart, or a test that starts buses of its own,
// needs the address as it is now.
QString systemBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QString::fromLatin1(kDefaultSystemBus) : QString::fromLocal8Bit(address);
}

} // namespace

LogindSleepWatcher::LogindSleepWatcher(QString &failure)
{
    static QAtomicInt connections;
    m_connectionName = QStringLiteral("ToneTuningTool-logind-%1").arg(connections.fetchAndAddRelaxed(1));
    QDBusConnection bus = QDBusConnection::connectToBus(systemBusAddress(), m_connectionName);
    if (!bus.isConnected()) {
        failure = QStringLiteral("no system bus");
        return;
    }
    // A container or a desktop without logind has a system bus but nobody on it sends
    // the signal; a match for it would wait forever.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(kLogindService).value()) {
        failure = QStringLiteral("logind is not on the system bus");
        return;
    }
    if (!bus.connect(kLogindService, kLogindPath, kLogindManager, kPrepareForSleep, this,
                     SLOT(prepareForSleep(bool)))) {
        failure = QStringLiteral("logind's PrepareForSleep cannot be heard");
        return;
    }
    qDebug() << "***** Follow Sleep! *****";
}

LogindSleepWatcher::~LogindSleepWatcher()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void LogindSleepWatcher::prepareForSleep(bool start)
{
    qDebug() << "PrepareForSleep:" << start;
    if (start)
        emit goingToSleep();
    else
        emit resumed();
}

std::unique_ptr<SleepWatcher> createSleepWatcher()
{
    QString failure;
    auto watcher = std::make_unique<LogindSleepWatcher>(failure);
    if (failure.isEmpty())
        return watcher;
    qDebug().noquote() << "Resume from sleep is not followed:" << failure;
    return nullptr;
}
