// Following the system's sleep: nothing goes to the headset while the system sleeps, and
// after it woke up the headset is told again what the window shows, since a headset whose
// USB bus lost power is back at its factory sound without the kernel reporting it gone.
#include "window/ToneTuningTool.h"

#include "device/UsbHidOperation.h"
#include "session/sleepwatcher.h"

#include <QDebug>
#include <QTimer>

namespace
{

// The bus and the headset need a moment after the wake-up before they take requests; a
// headset the kernel re-enumerates meanwhile comes through the hot-plug path instead.
const int kWakeUpSettleMs = 1500;

} // namespace

void ToneTuningTool::followSleep(std::unique_ptr<SleepWatcher> watcher)
{
    m_sleepWatcher = std::move(watcher);
    m_sleepHold = false;
    ++m_wakeUps;
    if (!m_sleepWatcher)
        return;
    connect(m_sleepWatcher.get(), &SleepWatcher::goingToSleep, this, &ToneTuningTool::systemGoingToSleep);
    connect(m_sleepWatcher.get(), &SleepWatcher::resumed, this, &ToneTuningTool::systemResumed);
}

void ToneTuningTool::systemGoingToSleep()
{
    qDebug() << "***** System Sleep! *****";
    // A re-apply still waiting for its settle delay belongs to a wake-up that is over.
    ++m_wakeUps;
    m_sleepHold = true;
}

void ToneTuningTool::systemResumed()
{
    qDebug() << "***** System Resume! *****";
    // Held through the settle delay as well: what the user does meanwhile goes out with
    // the re-apply, once.
    m_sleepHold = true;
    const int wakeUp = ++m_wakeUps;
    QTimer::singleShot(kWakeUpSettleMs, this, [this, wakeUp] {
        if (wakeUp != m_wakeUps)
            return;
        m_sleepHold = false;
        reapplyHeadsetState();
    });
}

bool ToneTuningTool::reapplyHeadsetState()
{
    // None open, or one whose own connection restore is still to come.
    if (deviceOpen == 0 || m_deviceView != 1)
        return false;
    // Asked for while the system sleeps: the re-apply after the wake-up covers it.
    if (m_sleepHold)
        return true;
    restoreHeadset(HeadsetRestore::Resume);
    return m_deviceView == 1;
}
