#include "app/QordalApp.h"

#include "cli/CommandLineMain.h"
#include "cli/RunOptions.h"
#include "core/config/Paths.h"
#include "core/config/Settings.h"
#include "core/platform/Internet.h"
#include "core/platform/NmDialUpControl.h"
#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/update/RestartProtocol.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/shell/DesktopServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

CQordalApp::CQordalApp(CArguments args) : m_args(std::move(args)) {}

void CQordalApp::InitApplication(const std::string& strProgramPath)
{
    QApplication::setApplicationName(
        QFileInfo(QString::fromStdString(strProgramPath)).completeBaseName());
    // No display name: on X11 Qt would append it to every window caption ("File Download —
    // Qordal"), and the captions are the windows' own.
    QApplication::setApplicationVersion(QStringLiteral(QORDAL_VERSION_TEXT));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qordal.svg")));
}

void CQordalApp::PrepareUserFiles(const std::string& strProgramPath)
{
    // An installed program's first start makes the user's configuration and tells where it is.
    // A state folder that cannot be made is told when the run's log cannot be written.
    const CPaths paths = PathsOfProgram(strProgramPath);
    std::string strNotice;
    std::string strError;
    if (!PrepareUserConfig(paths, strNotice, strError))
        UserServices().MessageBox(nullptr, strError, MB_ICONSTOP);
    else if (!strNotice.empty())
        UserServices().MessageBox(nullptr, strNotice, MB_ICONINFORMATION);
    PrepareStateFolder(paths, strError);
}

int CQordalApp::InitInstance(int& argc, char** argv)
{
    const ERestartStep step = RestartStepOf(m_args);
    // The updater step needs no window, so it runs before the window system is reached and
    // works even where no display can be opened.
    if (step == ERestartStep::Step1) {
        RunRestartStep1(m_args);
        return 0;
    }
    // The command line's own options run without a window, so they need no display either;
    // Qt DBus, for the dial-up service, needs only a core application.
    if (step == ERestartStep::None && IsCommandLineCall(argc, argv)) {
        QCoreApplication app(argc, argv);
        const std::string strProgram = m_args.empty() ? std::string() : m_args[0];
        QCoreApplication::setApplicationName(
            QFileInfo(QString::fromStdString(strProgram)).completeBaseName());
        QCoreApplication::setApplicationVersion(QStringLiteral(QORDAL_VERSION_TEXT));
        return CommandLineMain(QCoreApplication::arguments(), strProgram, [](IWaiter& waiter) {
            return std::make_unique<CNmDialUpControl>(waiter);
        });
    }

    QApplication app(argc, argv);
    InitApplication(m_args.empty() ? std::string() : m_args[0]);
    CDesktopServices services;
    SetUserServices(&services);

    if (step == ERestartStep::Step2)
        RunRestartStep2(m_args);

    if (!InternetStartup()) {
        UserServices().MessageBox(nullptr, LoadString(IDS_SOCKETS_INIT_FAILED), MB_OK);
        SetUserServices(nullptr);
        return 0;
    }
    CSettings::SetRegistryKey("Brennock");
    PrepareUserFiles(m_args.empty() ? std::string() : m_args[0]);
    {
        CQordalDlg dlg(m_args.empty() ? std::string() : m_args[0]);
        dlg.DoModal();
    }
    InternetCleanup();
    SetUserServices(nullptr);
    return 0;
}
