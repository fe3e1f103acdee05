/*
 * Blocks the calling thread for a fixed time by running a local event loop, so painting and timers
 * still run. For as long as the object lives, an application-wide event filter drops input aimed
 * at the given window or any widget beneath it, and the busy cursor stays on.
 */
#include "mainwnd/WindowWaiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace {

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

CWindowWaiter::CWindowWaiter(QWidget* pWindow) : m_pWindow(pWindow)
{
    // A filter on the application object sees events before they reach their target objects,
    // popups included.
    QCoreApplication::instance()->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

CWindowWaiter::~CWindowWaiter()
{
    // Undone in the reverse order of the constructor; each override cursor that is set needs
    // exactly one restore.
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CWindowWaiter::Wait(DWORD dwMilliseconds)
{
    QEventLoop loop;
    // The timer belongs to the loop, so it quits exactly this loop, and it goes away together with
    // the loop.
    QTimer::singleShot(static_cast<int>(dwMilliseconds), &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

bool CWindowWaiter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Events that are not input, such as paints and timers, pass through; this is what keeps the
    // window repainting during the wait.
    if (!pWatched->isWidgetType() || !IsInput(pEvent->type()))
        return false;
    // The window's own popups (a combo's list) are windows of their own, so the parent chain
    // is followed past window borders.
    for (const QWidget* pWidget = static_cast<QWidget*>(pWatched); pWidget;
         pWidget = pWidget->parentWidget()) {
        if (pWidget == m_pWindow) {
            // Returning true stops delivery; ignore also marks a Close event as refused, so the
            // window stays open.
            pEvent->ignore();
            return true;
        }
    }
    // Input for unrelated windows is delivered as usual.
    return false;
}
