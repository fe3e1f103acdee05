// The caption the window system is given for each window is the window's own, with nothing
// appended, once the application is set up as the program sets it up. Only a real window system
// shows this: Qt adds to the title on its way there, not in windowTitle().
#include "support/QordalDlgFixture.h"

#include "app/QordalApp.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/CredentialsDlg.h"
#include "gui/shell/DesktopServices.h"
#include "gui/transfer/FTPTransferDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

// The window's _NET_WM_NAME and WM_NAME as xprop reads them from the X server, one per line.
QString WindowSystemTitles(const QWidget* pWindow)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(pWindow->winId()),
                                          QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME"),
                                          QStringLiteral("WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("xprop did not answer");
    // Lines like: _NET_WM_NAME = "File Download"
    QStringList titles;
    for (const QString& strLine : QString::fromUtf8(xprop.readAllStandardOutput()).split('\n')) {
        const qsizetype nFirst = strLine.indexOf('"');
        const qsizetype nLast = strLine.lastIndexOf('"');
        if (nFirst >= 0 && nLast > nFirst)
            titles << strLine.mid(nFirst + 1, nLast - nFirst - 1);
    }
    return titles.join('\n');
}

// Both titles of the shown window equal strCaption; the X server may take a moment to have them.
void ExpectCaption(QWidget* pWindow, const QString& strCaption)
{
    pWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pWindow));
    const QString strExpected = strCaption + '\n' + strCaption;
    QString strTitles;
    QDeadlineTimer deadline(10000);
    do {
        QCoreApplication::processEvents();
        strTitles = WindowSystemTitles(pWindow);
    } while (strTitles != strExpected && !deadline.hasExpired());
    EXPECT_EQ(strTitles.toStdString(), strExpected.toStdString());
}

} // namespace

class WindowCaption : public CQordalDlgFixture
{
protected:
    void SetUp() override
    {
        CQordalDlgFixture::SetUp();
        CQordalApp::InitApplication(m_strProgram);
    }
};

TEST_F(WindowCaption, IsTheWindowsOwn)
{
    WriteIni("[Bezeq]\nServer=127.0.0.1\n");
    auto pMain = Open();
    ExpectCaption(pMain.get(), QStringLiteral("Qordal"));

    CAboutDlg about;
    ExpectCaption(&about, QStringLiteral("About Qordal"));

    CCredentialsDlg credentials(nullptr, QStringLiteral("127.0.0.1"), false, QString(), QString());
    ExpectCaption(&credentials, QStringLiteral("Enter Network Password"));

    CHttpDownloadDlg http;
    ExpectCaption(&http, QStringLiteral("File Download"));

    // The caption during a transfer.
    CFTPTransferDlg ftp;
    ftp.m_strRemoteFile = "setup.exe";
    ExpectCaption(&ftp, QStringLiteral("File Download"));
    ftp.ShowPercentage(37);
    ExpectCaption(&ftp, QStringLiteral("37% of setup.exe Completed"));
}

// The program's message boxes carry its name.
TEST_F(WindowCaption, MessageBoxes)
{
    bool bChecked = false;
    QTimer::singleShot(0, [&] {
        QWidget* pBox = QApplication::activeModalWidget();
        ASSERT_NE(pBox, nullptr);
        ExpectCaption(pBox, QStringLiteral("Qordal"));
        bChecked = true;
        pBox->close();
    });
    CDesktopServices services;
    services.MessageBox(nullptr, "Error with configuration file", MB_ICONSTOP);
    EXPECT_TRUE(bChecked);
}
