#pragma once

#include "platform/Waiter.h"

#include <QObject>

class QWidget;

// Waits inside the dialog's thread while keeping the window alive: a local event loop runs for
// the whole wait, so the window repaints, and the busy cursor shows that it is working. Input
// that could start a second run, close the window or change a choice (mouse, keys, wheel,
// context menu, the close box) is swallowed for the window and everything in it for as long as
// this object lives, not kept for later.
class CWindowWaiter : public QObject, public IWaiter
{
    Q_OBJECT
public:
    explicit CWindowWaiter(QWidget* pWindow);
    ~CWindowWaiter() override;

    // Never cancelled: the window offers no way to stop a dial.
    bool Wait(DWORD dwMilliseconds) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* m_pWindow;
};
