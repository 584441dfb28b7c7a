#pragma once

// Following the system going to sleep and waking up again. Over a suspend the USB bus
// usually loses power and the headset forgets what it was told, often without the kernel
// reporting a removal and a new arrival; the window listens here to tell it again.

#include <QObject>

#include <memory>

class SleepWatcher : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    // The system is about to sleep: from now on nothing should be sent to the headset.
    void goingToSleep();
    // The system has woken up again.
    void resumed();
};

// logind's PrepareForSleep on the system bus. Null, after one trace line saying why, when
// there is no system bus or no logind on it: the program then does not follow sleep.
std::unique_ptr<SleepWatcher> createSleepWatcher();
