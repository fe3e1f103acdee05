#pragma once

#include "core/platform/Waiter.h"

#include <QObject>

class QEventLoop;
class QWidget;

// Waits inside the dialog's thread while keeping the window alive: a local event loop runs for
// the whole wait, so the window repaints, and the busy cursor shows that it is working. Input
// that could start a second run, close the window or change a choice (mouse, keys, wheel,
// context menu, the close box) is swallowed for the window and everything in it for as long as
// this object lives, not kept for later; but Esc and the close box cancel the wait, so the
// user can always leave.
class CWindowWaiter : public QObject, public IWaiter
{
    Q_OBJECT
public:
    explicit CWindowWaiter(QWidget* pWindow);
    ~CWindowWaiter() override;

    // False once Esc or the close box cancelled the wait, then at once for every later wait.
    bool Wait(DWORD dwMilliseconds) override;
    bool Cancelled() const { return m_bCancelled; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* m_pWindow;
    QEventLoop* m_pLoop = nullptr;
    bool m_bCancelled = false;
};
