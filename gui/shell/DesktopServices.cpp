/*
 * Implements the user services on Qt: message boxes driven by MB_ type flags, a beep, a
 * credentials prompt, a save-file chooser, and opening a file through an external opener program.
 * Each call either runs a modal dialog or waits in a local event loop, so events keep being
 * processed while the caller blocks.
 */
#include "gui/shell/DesktopServices.h"

#include "core/platform/Types.h"
#include "gui/shell/CredentialsDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

int CDesktopServices::MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType)
{
    QMessageBox box(pOwner);
    box.setWindowTitle(QStringLiteral("Qordal"));
    // Texts carry file names, URLs and server replies: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(strText));
    // Icon flags sit in bits 4 to 7 and button flags in bits 0 to 3, so the masks separate them;
    // an unmatched icon value shows no icon.
    switch (nType & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // Only the yes/no type is honoured; any other button type shows OK and reports IDOK.
    if ((nType & 0xF) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

void CDesktopServices::MessageBeep(unsigned)
{
    QApplication::beep();
}

bool CDesktopServices::PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                                         std::string& strUserName, std::string& strPassword)
{
    CCredentialsDlg dlg(pOwner, QString::fromStdString(strTarget), bProxy,
                        QString::fromStdString(strUserName), QString::fromStdString(strPassword));
    // On cancel both strings are left as they were passed in.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    strUserName = dlg.UserName().toStdString();
    strPassword = dlg.Password().toStdString();
    return true;
}

bool CDesktopServices::OpenWithAssociatedProgram(const std::string& strPath)
{
    // Owned by no one: a program left running deletes its process object when it ends.
    auto* pProcess = new QProcess;
    // The opener reads nothing and its output is discarded, while its error output goes to this
    // program's.
    pProcess->setStandardInputFile(QProcess::nullDevice());
    pProcess->setStandardOutputFile(QProcess::nullDevice());
    pProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(pProcess, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(pProcess, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop ends on whichever comes first: the process finishes, it fails, or m_nOpenWaitMs
    // pass.
    QTimer::singleShot(m_nOpenWaitMs, &loop, &QEventLoop::quit);
    pProcess->start(QString::fromStdString(m_strOpener),
                    {QUrl::fromLocalFile(QString::fromStdString(strPath)).toString()});
    // A process that is already not running just after start skips the wait.
    if (pProcess->state() != QProcess::NotRunning)
        loop.exec();
    if (pProcess->state() != QProcess::NotRunning) {
        // Still running after the wait, the process object is left to delete itself once it
        // finishes.
        QObject::connect(pProcess, &QProcess::finished, pProcess, &QObject::deleteLater);
        return true;
    }
    // Success needs a normal exit with code 0 and no error recorded.
    const bool bOk = pProcess->exitStatus() == QProcess::NormalExit && pProcess->exitCode() == 0 &&
                     pProcess->error() == QProcess::UnknownError;
    delete pProcess;
    return bOk;
}

std::string CDesktopServices::AskSaveFileName(QWidget* pOwner, const std::string& strTitle,
                                              const std::string& strSuggested,
                                              const std::string& strFilter)
{
    // A cancelled chooser yields an empty string.
    return QFileDialog::getSaveFileName(pOwner, QString::fromStdString(strTitle),
                                        QString::fromStdString(strSuggested),
                                        QString::fromStdString(strFilter))
        .toStdString();
}
