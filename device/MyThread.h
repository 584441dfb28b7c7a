#pragma once

// The receive thread: reads the headset's input reports, validates them, lets the reply
// handlers store their data and tells the window through sendReadAudio (queued):
// 20 ReadAudio, 21 SetPEQ, 32 ReadStatus, 99 spectrum frame, and 999 on every fourth
// pass while the spectrum animates (spectrumEnabled and a frame seen in this run).
//
// While a reply is awaited (a request written within the last second, or the spectrum
// stream on) each read waits at most 50 ms; otherwise it waits for a report, the
// headset's removal or the stop for seconds at a time, so an idle link costs no periodic
// wake-ups. While the stream flows and nothing else is awaited, frames are read a few at
// a time and the codes of reports read together are emitted together.
//
// Start: create, set runFlag = 1, start(). Stop: stop() (or usbHidCloseDevice(), which
// calls it); it wakes a read in progress. Deleting a running thread stops it first.

#include "device/wakingflag.h"

#include <QThread>

#include <pthread.h>

#include <atomic>

class MyThread : public QThread
{
    Q_OBJECT

    // Declared first: the flags below wake whoever sleeps on it.
    WakeSource m_wake;

  public:
    // How long one read waits while nothing is awaited.
    static constexpr int kIdleReadWaitMs = 5000;

    explicit MyThread(QObject *parent = nullptr);
    ~MyThread() override;

    WakingFlag runFlag{m_wake};            // the loop runs while non-zero
    std::atomic<int> spectrumFrameSeen{0}; // a spectrum frame was handled in this run
    std::atomic<int> spectrumTick{0};      // passes counted while the spectrum animates

    // Clears runFlag, interrupts a read that is waiting and waits for run() to return.
    // Safe to call more than once, or on a thread that never started.
    void stop();

  signals:
    void sendReadAudio(int iCmdType);

  protected:
    void run() override;

  private:
    // Interrupts the read the thread is waiting in, if it is running. Under m_wake's lock.
    void interruptReadLocked();

    // Guarded by m_wake's lock: the thread's handle, valid while `m_running`.
    pthread_t m_reader{};
    bool m_running = false;
};
