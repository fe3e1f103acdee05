#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the user name and password a server or proxy wants.
class CCredentialsDlg : public QDialog
{
    Q_OBJECT
public:
    CCredentialsDlg(QWidget* pParent, const QString& strTarget, bool bProxy,
                    const QString& strUserName, const QString& strPassword);

    QString UserName() const;
    QString Password() const;

private:
    QLineEdit* m_pUserName;
    QLineEdit* m_pPassword;
};
