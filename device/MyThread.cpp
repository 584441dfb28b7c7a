#include "device/MyThread.h"

#include "device/UsbHidOperation.h"
#include "device/reportbacklog.h"

#include <QDebug>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

constexpr int kReadTimeoutMs = 50;
constexpr int kSpectrumPacePasses = 4;
// A stop may interrupt the thread just before it enters its read, where the signal finds
// nothing to cut short; it is sent again at this interval until the thread has left.
constexpr unsigned long kInterruptRepeatMs = 10;
// While the spectrum stream flows and no reply is awaited, frames are taken a few at a
// time: the thread rests after the reports it had, then takes what came meanwhile in one
// go. Waking for every frame would wake the window for every frame too, though it draws
// only on every fourth. Only a stream of the usual rate (30 frames/s) is read so: the
// kernel keeps 64 unread reports, and at up to kStreamRestMaxRate a rest, even one that a
// busy machine stretches several times over, leaves them room. A faster stream is read as
// it comes.
constexpr auto kStreamRestMs = std::chrono::milliseconds(120);
constexpr double kStreamRestMaxRate = 100; // reports per second
constexpr int kStreamRestMaxReports = 16;  // found waiting after a rest: the rate has risen
constexpr auto kRateWindow = std::chrono::milliseconds(500);
// Codes held back while the reports read together are handled, at most.
constexpr std::size_t kMaxHeldSignals = 64;

using Clock = std::chrono::steady_clock;

// Reports per second, over the last whole window. A window closes at the first report
// after its end, so a long quiet spell counts as a low rate.
class ReportRate
{
  public:
    void count(Clock::time_point now)
    {
        ++m_reports;
        if (now - m_start < kRateWindow)
            return;
        m_perSecond = m_reports / std::chrono::duration<double>(now - m_start).count();
        m_reports = 0;
        m_start = now;
    }
    // Known, and low enough for the stream to be read in batches.
    bool allowsRest() const { return m_perSecond >= 0 && m_perSecond <= kStreamRestMaxRate; }
    // More came during a rest than the rate let expect: not known until measured again.
    void forget() { m_perSecond = -1; }

  private:
    Clock::time_point m_start = Clock::now();
    int m_reports = 0;
    double m_perSecond = -1; // not known yet
};

// The signal that cuts a waiting read short. hidapi's hidraw read waits in poll(), which a
// signal handler always interrupts (SA_RESTART does not restart it); the handler itself
// does nothing. Only this thread is ever sent it, and only while it runs.
int interruptSignal()
{
    return SIGRTMIN + 2;
}

void installInterruptHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // Calls other than waits (a write of a trace, say) carry on where they were.
        action.sa_flags = SA_RESTART;
        ::sigaction(interruptSignal(), &action, nullptr);
    });
}

// How long the next read may wait: briefly while a reply or the spectrum stream is
// awaited (the stream's pacing counts passes), otherwise until something happens.
int readWaitMs()
{
    return spectrumEnabled == 1 || usbHidReplyAwaited() ? kReadTimeoutMs : MyThread::kIdleReadWaitMs;
}

// Takes every report the kernel already holds, without waiting, while the backlog has
// room; returns how many it took.
int takeWaitingReports(hid_device *device, ReportBacklog &backlog)
{
    unsigned char waiting[report::kBufferSize];
    int taken = 0;
    while (!backlog.full()) {
        const int length = usbHidReadDevice(device, waiting, report::kBufferSize, 0);
        // Nothing more waiting, or a failed read, which a later pass meets again.
        if (length <= 0)
            break;
        backlog.put(waiting, length);
        ++taken;
    }
    return taken;
}

} // namespace

MyThread::MyThread(QObject *parent) : QThread(parent)
{
    installInterruptHandler();
    runFlag.onChange([this](int, int to) {
        if (to == 0)
            interruptReadLocked();
    });
}

MyThread::~MyThread()
{
    stop();
}

void MyThread::stop()
{
    runFlag = 0;
    while (!wait(kInterruptRepeatMs))
        m_wake.locked([this] { interruptReadLocked(); });
    // Pairs with the lock at the end of run(): the join through QThread::wait() happens in
    // Qt, which race checkers do not see.
    m_wake.locked([] {});
}

void MyThread::interruptReadLocked()
{
    // Qt's threads are detached: their handle is valid only until run() has returned,
    // which it cannot do without this lock.
    if (m_running)
        pthread_kill(m_reader, interruptSignal());
}

void MyThread::run()
{
    m_wake.locked([this] {
        m_reader = pthread_self();
        m_running = true;
    });
    struct Finished {
        MyThread *thread;
        ~Finished()
        {
            thread->m_wake.locked([this] { thread->m_running = false; });
        }
    } finished{this};

    qDebug().noquote() << "thread... ... ... ...";
    // Reports the kernel already holds are taken ahead of handling them: hidraw keeps only
    // 64 unread reports per reader and drops newer ones, and handling a reply (its traces
    // above all) can take longer than the headset needs to send the next one.
    auto backlog = std::make_unique<ReportBacklog>();
    unsigned char receiveBuffer[report::kBufferSize];
    unsigned char readBuffer[report::kBufferSize];
    bool streamFlowing = false; // the last pass handled a spectrum frame
    ReportRate rate;
    std::vector<int> heldCodes; // codes not emitted yet, in order
    heldCodes.reserve(kMaxHeldSignals);
    for (;;) {
        if (runFlag == 0) {
            spectrumFrameSeen = 0;
            qDebug().noquote() << "Thread Break... ...";
            return;
        }
        std::memset(receiveBuffer, 0, sizeof receiveBuffer);
        std::memset(readBuffer, 0, sizeof readBuffer);
        hid_device *device = hidDevice;
        if (!device)
            return;

        const int waitMs = readWaitMs();
        if (backlog->empty() && streamFlowing && spectrumEnabled == 1 && rate.allowsRest() &&
            !usbHidReplyAwaited()) {
            if (m_wake.waitFor(kStreamRestMs, [this] { return runFlag == 0; }))
                continue;
        }
        int count = backlog->take(readBuffer);
        const bool fresh = count == 0;
        if (fresh) {
            count = usbHidReadDevice(device, readBuffer, report::kBufferSize, waitMs);
            // A failed wait is either the headset gone or the wait interrupted by a signal
            // (the stop's, or one meant for the process); a read that does not wait tells
            // them apart: on a vanished device it fails again at once.
            if (count < 0 && runFlag != 0)
                count = usbHidReadDevice(device, readBuffer, report::kBufferSize, 0);
        }
        if (count > 0) {
            rate.count(Clock::now());
            const int taken = takeWaitingReports(device, *backlog);
            if (fresh && taken >= kStreamRestMaxReports)
                rate.forget();
        }

        streamFlowing = false;
        if (count == report::kShortReportSize || count == report::kLongReportSize) {
            std::memcpy(receiveBuffer, readBuffer, sizeof receiveBuffer);
            const int code = usbHidDispatchReply(receiveBuffer, count);
            if (code == ReplySpectrumFrame) {
                spectrumFrameSeen = 1;
                streamFlowing = true;
            }
            if (code != NoReplySignal)
                heldCodes.push_back(code);
        } else if (count < 0) {
            // The headset is gone but its removal has not been handled yet: reads fail at
            // once, so wait as long as a read would instead of spinning (a stop wakes us).
            m_wake.waitFor(std::chrono::milliseconds(waitMs), [this] { return runFlag == 0; });
        }

        if (spectrumEnabled == 1 && spectrumFrameSeen == 1) {
            if (++spectrumTick % kSpectrumPacePasses == 0)
                heldCodes.push_back(SpectrumPace);
        }
        // The codes of the reports read together go out together, once they are all
        // handled: the window then wakes once for them rather than once for each.
        if (backlog->empty() || heldCodes.size() >= kMaxHeldSignals) {
            for (const int code : heldCodes)
                emit sendReadAudio(code);
            heldCodes.clear();
        }
        // No pause between passes: a sleep, however short, would be one more wake-up for
        // every report, and a yield lets every other runnable thread of a busy machine go
        // first, which a fast stream cannot afford.
    }
}
