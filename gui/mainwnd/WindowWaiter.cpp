/*
 * Keeps a window painting but inert while the caller waits. The constructor puts an
 * application-wide event filter and a busy cursor in place, and the destructor takes both away
 * again. Wait runs a local event loop until a single-shot timer quits it. While the object lives,
 * eventFilter drops input aimed at the window or at any widget under it. Esc, or a close of the
 * window itself, sets the cancelled flag and quits the loop if one is running.
 */
#include "gui/mainwnd/WindowWaiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Close counts as input here, so the close box is swallowed like a click.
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
    // A filter on the application object sees events for every object before they are delivered.
    QCoreApplication::instance()->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

CWindowWaiter::~CWindowWaiter()
{
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CWindowWaiter::Wait(DWORD dwMilliseconds)
{
    if (m_bCancelled)
        return false;
    QEventLoop loop;
    // The timer's context is the loop, so a cancelled wait cannot have its timer fire after the
    // loop is gone.
    QTimer::singleShot(static_cast<int>(dwMilliseconds), &loop, &QEventLoop::quit);
    m_pLoop = &loop;
    loop.exec();
    m_pLoop = nullptr;
    return !m_bCancelled;
}

bool CWindowWaiter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (!pWatched->isWidgetType() || !IsInput(pEvent->type()))
        return false;
    // The window's own popups (a combo's list) are windows of their own, so the parent chain
    // is followed past window borders.
    for (const QWidget* pWidget = static_cast<QWidget*>(pWatched); pWidget;
         pWidget = pWidget->parentWidget()) {
        if (pWidget == m_pWindow) {
            // Ignoring the event, then returning true, drops it; an ignored Close leaves the
            // window open.
            pEvent->ignore();
            const bool bEscape = pEvent->type() == QEvent::KeyPress &&
                                 static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape;
            // Only a Close of the window itself cancels; Close events for its popups are merely
            // swallowed.
            if (bEscape || (pEvent->type() == QEvent::Close && pWatched == m_pWindow)) {
                m_bCancelled = true;
                if (m_pLoop)
                    m_pLoop->quit();
            }
            return true;
        }
    }
    return false;
}
