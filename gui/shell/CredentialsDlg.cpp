/*
 * Builds a modal prompt with a sentence naming the proxy or server, and user name and password
 * fields prefilled with the values passed in. Its OK and Cancel buttons are wired to accept and
 * reject. After exec the caller reads UserName and Password, which return whatever the fields hold
 * at that moment.
 */
#include "gui/shell/CredentialsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CCredentialsDlg::CCredentialsDlg(QWidget* pParent, const QString& strTarget, bool bProxy,
                                 const QString& strUserName, const QString& strPassword)
    : QDialog(pParent), m_pUserName(new QLineEdit(strUserName)),
      m_pPassword(new QLineEdit(strPassword))
{
    setWindowTitle(QStringLiteral("Enter Network Password"));
    // Password echo mode only masks what is shown; text() still returns the characters as typed.
    m_pPassword->setEchoMode(QLineEdit::Password);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(
        new QLabel((bProxy ? QStringLiteral("The proxy %1 asks for a user name and password.")
                           : QStringLiteral("The server %1 asks for a user name and password."))
                       .arg(strTarget)));
    auto* pForm = new QFormLayout;
    // The & marks the shortcut letter; the form's label moves focus to its field.
    pForm->addRow(QStringLiteral("&User name:"), m_pUserName);
    pForm->addRow(QStringLiteral("&Password:"), m_pPassword);
    pLayout->addLayout(pForm);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
}

QString CCredentialsDlg::UserName() const
{
    return m_pUserName->text();
}

QString CCredentialsDlg::Password() const
{
    return m_pPassword->text();
}
