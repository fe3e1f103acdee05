// The program's own user services, driven as a user would answer them.
#include "core/platform/Types.h"
#include "gui/shell/CredentialsDlg.h"
#include "gui/shell/DesktopServices.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Runs answer on the modal window that opens next.
template <typename Answer> void WhenModalOpens(Answer answer)
{
    // The shot fires on a later pass of the event loop, which in these tests is the modal loop
    // that the blocking service call starts. WhenModalOpens must therefore be called before that
    // call, and the lambda copies answer because it runs after this function has returned.
    QTimer::singleShot(0, [answer] {
        QWidget* pModal = QApplication::activeModalWidget();
        // ASSERT_NE inside the lambda returns only from the lambda, so a missing window is
        // recorded as a failure and answer is not run.
        ASSERT_NE(pModal, nullptr);
        answer(pModal);
    });
}

} // namespace

TEST(DesktopServices, MessageBoxStylesAndAnswers)
{
    // Each case pairs an MB_ type with the icon the box must show, the standard button to press
    // and the ID the call must return. The two MB_YESNO cases check that Yes maps to IDYES and No
    // to IDNO.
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
    CDesktopServices services;
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString strText;
        Qt::TextFormat format = Qt::AutoText;
        // The answer reads the box's icon, text and format into locals captured by reference, so
        // the checks below see what the box actually showed.
        WhenModalOpens([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            ASSERT_NE(pBox, nullptr);
            icon = pBox->icon();
            strText = pBox->text();
            format = pBox->textFormat();
            // Clicking the chosen standard button ends the box's loop, so services.MessageBox
            // below returns that button's answer.
            pBox->button(c.press)->click();
        });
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
    // Both outcomes run. With Ok the typed values are written back to strUser and strPassword.
    // With Cancel both keep what they held, so "known" and the empty password remain.
    for (bool bOk : {true, false}) {
        std::string strUser = "known";
        std::string strPassword;
        WhenModalOpens([bOk](QWidget* pModal) {
            // The prompt must have exactly two line edits: the user name first, prefilled from
            // strUser, and the password second, masked.
            const QList<QLineEdit*> fields = pModal->findChildren<QLineEdit*>();
            ASSERT_EQ(fields.size(), 2);
            EXPECT_EQ(fields[0]->text(), "known");
            EXPECT_EQ(fields[1]->echoMode(), QLineEdit::Password);
            fields[0]->setText(QStringLiteral("user"));
            fields[1]->setText(QStringLiteral("secret"));
            auto* pButtons = pModal->findChild<QDialogButtonBox*>();
            pButtons->button(bOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        EXPECT_EQ(services.PromptCredentials(nullptr, "host", false, strUser, strPassword), bOk);
        EXPECT_EQ(strUser, bOk ? "user" : "known");
        EXPECT_EQ(strPassword, bOk ? "secret" : "");
    }
}

// Opening the log: the opener's exit status says whether it worked; one still running after the
// bound has started its program; the window repaints meanwhile.
TEST(DesktopServices, OpenerStatusDecides)
{
    QTemporaryDir dir;
    const QString strArgs = dir.filePath(QStringLiteral("args"));
    // bOutlivesTheBound marks the case whose script is still running when m_nOpenWaitMs has
    // passed, which must still count as opened.
    const struct
    {
        const char* name;
        const char* script; // none: no such program
        bool bOpened;
        bool bOutlivesTheBound;
    } cases[] = {
        {"opened", "exit 0", true, false},
        {"no program for text files", "echo 'x-terminal-emulator: not found' >&2; exit 3", false,
         false},
        {"killed", "kill -9 $$", false, false},
        {"still running: a program in the foreground", "sleep 2; : >\"$0.done\"", true, true},
        {"no opener", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDesktopServices services;
        // A 1000 ms bound lets the script that sleeps 2 s outlive it, while the other scripts end
        // well before.
        services.m_nOpenWaitMs = 1000;
        services.m_strOpener = dir.filePath(QStringLiteral("opener")).toStdString();
        // Removed first so that the "no opener" case, which writes no script, does not find the
        // previous case's file.
        QFile::remove(QString::fromStdString(services.m_strOpener));
        if (c.script) {
            QFile script(QString::fromStdString(services.m_strOpener));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // The script first writes its arguments ("$@") to strArgs and then runs the case's
            // line. For example, "kill -9 $$" ends it by a signal, which must count as not opened.
            script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >'%1'\n%2\n")
                             .arg(strArgs, QString::fromLatin1(c.script))
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        // Removed so that each case reads only what its own script wrote.
        QFile::remove(strArgs);
        // tick counts timer events during OpenWithAssociatedProgram. A nonzero count shows the
        // call keeps the event loop running while it waits.
        int nTicks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++nTicks; });
        tick.start(10);
        // The file name begins with '-', so a plain path could be taken for an option; the script
        // must receive it as a file URL.
        const std::string strLog = dir.filePath(QStringLiteral("-qordal.txt")).toStdString();
        EXPECT_EQ(services.OpenWithAssociatedProgram(strLog), c.bOpened);
        if (c.script) {
            QFile args(strArgs);
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            // A URL, which no opener takes for an option.
            EXPECT_EQ(args.readAll().trimmed(),
                      QUrl::fromLocalFile(QString::fromStdString(strLog)).toString().toUtf8());
        }
        if (c.bOutlivesTheBound) {
            EXPECT_GT(nTicks, 0) << "the event loop ran while the opener ran";
            // The program left running deletes its process object when it ends: let it end
            // while the events are still looked at.
            const QString strDone = QString::fromStdString(services.m_strOpener) + ".done";
            // Waits up to 1000 × 10 ms for the .done file, which the script writes after its
            // sleep.
            for (int i = 0; i < 1000 && !QFile::exists(strDone); ++i)
                QTest::qWait(10);
            EXPECT_TRUE(QFile::exists(strDone));
            // The extra wait, then the DeferredDelete pass, let the process object's deletion,
            // posted when the program ends, run before the case's services object goes.
            QTest::qWait(500);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
