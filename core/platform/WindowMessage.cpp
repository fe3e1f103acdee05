/*
 * Posting gives Qt a new event to deliver on pTarget's thread; sending runs fn on that thread
 * through a blocking queued call, or directly when already on it.
 */
#include "core/platform/WindowMessage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void PostMessage(QObject* pTarget, int nMessage, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(pTarget, new CWindowMessage(nMessage, wParam, lParam));
}

void SendToUiThread(QObject* pTarget, const std::function<void()>& fn)
{
    if (QThread::currentThread() == pTarget->thread())
        fn();
    else
        QMetaObject::invokeMethod(pTarget, fn, Qt::BlockingQueuedConnection);
}
