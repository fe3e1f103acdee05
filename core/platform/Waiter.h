#pragma once

#include "core/platform/Types.h"

#include <atomic>

// The pauses of a run that are not measurements (the waits around a dial, and the dial itself)
// go through a waiter, so whoever runs the run decides what happens meanwhile: the window keeps
// repainting, the command line sleeps and can be cancelled.
class IWaiter
{
public:
    virtual ~IWaiter() = default;

    // Lets dwMilliseconds pass; false when the wait was cancelled, and then the caller gives up.
    virtual bool Wait(DWORD dwMilliseconds) = 0;
};

// Sleeps on the calling thread, waking every few milliseconds to look at an abort flag (set from
// another thread or a signal handler), so a cancel ends the wait at once.
class CSleepWaiter : public IWaiter
{
public:
    explicit CSleepWaiter(const std::atomic<bool>* pAbort = nullptr) : m_pAbort(pAbort) {}

    bool Wait(DWORD dwMilliseconds) override;

private:
    const std::atomic<bool>* m_pAbort;
};
