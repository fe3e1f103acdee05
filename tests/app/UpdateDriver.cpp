// Drives the real program in the update tests, from outside its code: loaded into it with
// LD_PRELOAD, it logs what happens to the file $QORDAL_DRIVER_LOG and plays the user.
//
// Every process that loads it logs "<pid> start <arguments>". Once Qt runs, it logs each window
// as it shows and answers it:
//   main window, program started without arguments: "window", "update enabled=<0|1> tip=<tip>",
//     then clicks Update now; when the button is enabled again: "idle", and the
//     window is closed with its close box (settings saved). Without a server it only closes.
//   main window of any other start (the restarted program): "window <arguments>", then it is
//     hidden, which ends the program without saving anything.
//   download dialog: "download <n> <kind> <file line>"; with $QORDAL_DRIVER=cancel-first the
//     first one is cancelled with its Cancel button.
//   message box: "message <text>", then answered as closed (No, for a question).
// The program itself carries no test hook.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void Log(const QString& strLine)
{
    const char* pszPath = std::getenv("QORDAL_DRIVER_LOG");
    if (!pszPath)
        return;
    QString strText = QString::number(::getpid()) + QLatin1Char(' ') + strLine;
    strText.replace(QLatin1Char('\n'), QLatin1Char('|'));
    const QByteArray line = strText.toUtf8() + '\n';
    // One write per line, appended: the processes of a restart share the log.
    const int fd = ::open(pszPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, line.constData(), line.size());
    ::close(fd);
}

QString CommandLineArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QList<QByteArray> args = file.readAll().split('\0');
    while (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    QStringList texts;
    for (const QByteArray& arg : args)
        texts << QString::fromLocal8Bit(arg);
    return texts.join(QLatin1Char(' '));
}

bool StartedPlain()
{
    return QCoreApplication::arguments().size() == 1;
}

class CDriver : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && pObject->isWidgetType() &&
            static_cast<QWidget*>(pObject)->isWindow())
            OnShown(static_cast<QWidget*>(pObject));
        return false;
    }

private:
    void OnShown(QWidget* pWindow)
    {
        if (pWindow->inherits("CQordalDlg") && !m_bMainSeen) {
            m_bMainSeen = true;
            OnMainWindow(pWindow);
        } else if (pWindow->inherits("CHttpDownloadDlg")) {
            ++m_nDownloads;
            const auto* pFileLine = pWindow->findChild<QLabel*>(QStringLiteral("id1003"));
            Log(QStringLiteral("download %1 %2 %3")
                    .arg(m_nDownloads)
                    .arg(QString::fromLatin1(pWindow->metaObject()->className()),
                         pFileLine ? pFileLine->text() : QString()));
            if (m_nDownloads == 1 && qgetenv("QORDAL_DRIVER") == "cancel-first") {
                auto* pCancel = pWindow->findChild<QPushButton*>(QStringLiteral("id2"));
                QTimer::singleShot(0, pCancel, [pCancel] { pCancel->click(); });
            }
        } else if (auto* pBox = qobject_cast<QMessageBox*>(pWindow)) {
            Log(QStringLiteral("message ") + pBox->text());
            QTimer::singleShot(0, pBox, [pBox] { pBox->done(0); });
        }
    }

    void OnMainWindow(QWidget* pWindow)
    {
        if (!StartedPlain()) {
            Log(QStringLiteral("window ") + QCoreApplication::arguments().mid(1).join(' '));
            QTimer::singleShot(0, pWindow, [pWindow] { pWindow->hide(); });
            return;
        }
        Log(QStringLiteral("window"));
        auto* pUpdate = pWindow->findChild<QPushButton*>(QStringLiteral("id1012"));
        QTimer::singleShot(0, pWindow, [pWindow, pUpdate] {
            Log(QStringLiteral("update enabled=%1 tip=%2")
                    .arg(pUpdate->isEnabled() ? 1 : 0)
                    .arg(pUpdate->toolTip()));
            if (!pUpdate->isEnabled()) {
                pWindow->close();
                return;
            }
            pUpdate->click();
            // The update is over once the button is back.
            auto* pPoll = new QTimer(pWindow);
            QObject::connect(pPoll, &QTimer::timeout, pWindow, [=] {
                if (!pUpdate->isEnabled())
                    return;
                pPoll->stop();
                Log(QStringLiteral("idle"));
                pWindow->close();
            });
            pPoll->start(50);
        });
    }

    bool m_bMainSeen = false;
    int m_nDownloads = 0;
};

void InstallDriver()
{
    qApp->installEventFilter(new CDriver(qApp));
}

} // namespace

// Every process, Qt or not (the updater step never starts Qt).
__attribute__((constructor)) static void LogStart()
{
    Log(QStringLiteral("start ") + CommandLineArguments());
}

Q_COREAPP_STARTUP_FUNCTION(InstallDriver)
