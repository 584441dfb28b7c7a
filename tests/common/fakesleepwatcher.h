#pragma once

// A sleep watcher the test drives itself, for what no bus can order reliably: signals in
// quick succession, a wake-up without a sleep before it.
//
//   auto fake = std::make_unique<FakeSleepWatcher>();
//   FakeSleepWatcher *sleep = fake.get();
//   window.followSleep(std::move(fake));
//   sleep->sleep(); ... sleep->wake();

#include "session/sleepwatcher.h"

class FakeSleepWatcher : public SleepWatcher
{
  public:
    void sleep() { emit goingToSleep(); }
    void wake() { emit resumed(); }
};
