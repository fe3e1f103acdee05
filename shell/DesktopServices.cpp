/*
 * Provides the user services with Qt. Message boxes turn the type bits into an icon and buttons,
 * and beeps go to the application's beep. Credentials come from a modal dialog that writes back
 * only on accept, and files open through the desktop's handler for a local-file URL.
 */
#include "shell/DesktopServices.h"

#include "platform/Types.h"
#include "shell/CredentialsDlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

int CDesktopServices::MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType)
{
    QMessageBox box(pOwner);
    box.setWindowTitle(QStringLiteral("Qordal"));
    // Texts carry file names, URLs and server replies: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(strText));
    // The high nibble of nType picks the icon and the low nibble the buttons, so MB_YESNO |
    // MB_ICONQUESTION gives a question icon with Yes and No; any other icon bits show none.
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
    // Every button type other than MB_YESNO falls back to a single OK. A yes/no box closed without
    // Yes reports IDNO.
    if ((nType & 0xF) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

// The type is ignored: every beep sounds the same.
void CDesktopServices::MessageBeep(unsigned)
{
    QApplication::beep();
}

bool CDesktopServices::PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                                         std::string& strUserName, std::string& strPassword)
{
    CCredentialsDlg dlg(pOwner, QString::fromStdString(strTarget), bProxy,
                        QString::fromStdString(strUserName), QString::fromStdString(strPassword));
    // On a cancel the caller's user name and password are left as they were.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    strUserName = dlg.UserName().toStdString();
    strPassword = dlg.Password().toStdString();
    return true;
}

bool CDesktopServices::OpenWithAssociatedProgram(const std::string& strPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(strPath)));
}
