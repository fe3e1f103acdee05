// The program's own user services, driven as a user would answer them.
#include "platform/Types.h"
#include "shell/CredentialsDlg.h"
#include "shell/DesktopServices.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs answer on the modal window that opens next.
template <typename Answer> void WhenModalOpens(Answer answer)
{
    // A zero-delay single shot runs when the event loop next turns, which happens inside the modal
    // loop of the call that follows, so the window is already up.
    QTimer::singleShot(0, [answer] {
        QWidget* pModal = QApplication::activeModalWidget();
        ASSERT_NE(pModal, nullptr);
        answer(pModal);
    });
}

} // namespace

TEST(DesktopServices, MessageBoxStylesAndAnswers)
{
    struct Case
    {
        unsigned nType;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int nResult;
    } cases[] = {
        {MB_OK, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
        {MB_ICONSTOP, QMessageBox::Critical, QMessageBox::Ok, IDOK},
        {MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes, IDYES},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::No, IDNO},
    };
    // One services object serves every case; each case hooks its answer before the blocking
    // MessageBox call.
    CDesktopServices services;
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString strText;
        Qt::TextFormat format = Qt::AutoText;
        WhenModalOpens([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            ASSERT_NE(pBox, nullptr);
            icon = pBox->icon();
            strText = pBox->text();
            format = pBox->textFormat();
            // Pressing the case's button ends the modal loop and decides which ID MessageBox
            // returns.
            pBox->button(c.press)->click();
        });
        // The type flags pick both the icon and the buttons, for example MB_YESNO |
        // MB_ICONQUESTION gives Yes and No with a question icon.
        EXPECT_EQ(services.MessageBox(nullptr, "No results", c.nType), c.nResult) << c.nType;
        EXPECT_EQ(icon, c.icon) << c.nType;
        EXPECT_EQ(strText, "No results");
        // File names and server replies in the texts are never taken for markup.
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST(DesktopServices, CredentialsPromptRetriesOnlyWithOk)
{
    CDesktopServices services;
    for (bool bOk : {true, false}) {
        // strUser starts as 'known' so the prompt can be seen to show it; strPassword starts
        // empty.
        std::string strUser = "known";
        std::string strPassword;
        WhenModalOpens([bOk](QWidget* pModal) {
            // The user name field is expected first and the password field second.
            const QList<QLineEdit*> fields = pModal->findChildren<QLineEdit*>();
            ASSERT_EQ(fields.size(), 2);
            EXPECT_EQ(fields[0]->text(), "known");
            EXPECT_EQ(fields[1]->echoMode(), QLineEdit::Password);
            fields[0]->setText(QStringLiteral("user"));
            fields[1]->setText(QStringLiteral("secret"));
            auto* pButtons = pModal->findChild<QDialogButtonBox*>();
            pButtons->button(bOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        // true only for Ok; after Cancel both strings keep their earlier values, even though the
        // fields were edited.
        EXPECT_EQ(services.PromptCredentials(nullptr, "host", false, strUser, strPassword), bOk);
        EXPECT_EQ(strUser, bOk ? "user" : "known");
        EXPECT_EQ(strPassword, bOk ? "secret" : "");
    }
}
