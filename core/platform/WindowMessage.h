#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

// The private messages the windows post to each other. All are valid QEvent user types.
constexpr int WM_UPDATE_DONE = 1026;
constexpr int WM_TRANSFER_DONE = 0x8001;
constexpr int WM_TRANSFER_PROGRESS = 0x8003;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A posted window message: handled in the receiver's event() on the receiver's thread.
class CWindowMessage : public QEvent
{
public:
    CWindowMessage(int nMessage, WPARAM wParam, LPARAM lParam)
        : QEvent(static_cast<QEvent::Type>(nMessage)), m_wParam(wParam), m_lParam(lParam)
    {
    }

    int Message() const { return static_cast<int>(type()); }
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Queues nMessage for pTarget and returns at once, from any thread.
void PostMessage(QObject* pTarget, int nMessage, WPARAM wParam, LPARAM lParam);

// The one place where a worker thread crosses to the UI thread and waits there, as a sent
// window message would: widgets may be touched only on the thread that owns them, so a worker
// never calls them itself but hands fn to pTarget's thread and blocks until it has run. Called
// on pTarget's own thread it simply runs fn. The UI thread must keep its event loop running
// while a worker may be waiting here. Only what needs an answer comes this way; what is merely
// shown is posted.
void SendToUiThread(QObject* pTarget, const std::function<void()>& fn);
