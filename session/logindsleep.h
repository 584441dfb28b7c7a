#pragma once

// The sleep watcher of systemd's logind (and elogind): the Manager's PrepareForSleep(bool)
// signal on the system bus, true before the system sleeps and false after it woke up.

#include "session/sleepwatcher.h"

#include <QString>

class LogindSleepWatcher : public SleepWatcher
{
    Q_OBJECT

  public:
    // Connects to the system bus on a connection of its own; `failure` says why it could
    // not follow logind, and is empty when it does.
    LogindSleepWatcher(QString &failure);
    ~LogindSleepWatcher() override;

  private slots:
    void prepareForSleep(bool start);

  private:
    QString m_connectionName;
};
