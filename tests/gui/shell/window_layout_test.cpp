// Every window shows each of its texts whole, in a small and in a large font: no label, button,
// check box or frame title is wider or taller than the control that shows it, and no control
// lies outside its window. The transfer dialogs keep that when their lines get long texts while
// they are open.
#include "support/QordalDlgFixture.h"

#include "core/resources/Resource.h"
#include "core/transfer/ProgressText.h"
#include "gui/history/HistoryWnd.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/CredentialsDlg.h"
#include "gui/shell/DialogTemplate.h"
#include "gui/transfer/FTPTransferDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"
#include "support/HistoryRuns.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <functional>

namespace {

// The text as drawn: a mnemonic's '&' is not shown, "&&" shows one.
QString Shown(const QString& strText, bool bMnemonic)
{
    // Without a mnemonic the text is drawn as it is, '&' included.
    if (!bMnemonic)
        return strText;
    QString str;
    // Each '&' followed by a character is dropped and that next character kept, even if it is '&'.
    // For example, "Save && &Exit": the '&' at 5 keeps the '&' at 6 and the '&' at 8 keeps 'E',
    // giving "Save & Exit". A final lone '&' stays.
    for (qsizetype i = 0; i < strText.size(); ++i) {
        if (strText[i] == QLatin1Char('&') && i + 1 < strText.size())
            ++i;
        str += strText[i];
    }
    return str;
}

// Parts of a list, a tree or a combo box are theirs to draw.
bool IsPartOfAComplexControl(const QWidget* pWidget, const QWidget* pWindow)
{
    // Walks the parents up to, but not including, the window. Anything inside a scroll area (list,
    // tree, table, scroll view) or a combo box is skipped.
    for (const QWidget* p = pWidget->parentWidget(); p && p != pWindow; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

// Checks a single line: the whole string's advance against the room's width, and one line's height
// against the room's height.
void ExpectTextFits(const QString& strWhat, const QFontMetrics& metrics, const QString& strText,
                    const QRect& rcRoom)
{
    EXPECT_LE(metrics.horizontalAdvance(strText), rcRoom.width()) << strWhat.toStdString();
    EXPECT_LE(metrics.height(), rcRoom.height()) << strWhat.toStdString();
}

void ExpectTextsFit(const QWidget* pWindow)
{
    SCOPED_TRACE(pWindow->windowTitle().toStdString());
    const QRect rcWindow = pWindow->rect();
    int nTexts = 0;
    // findChildren reaches every descendant, not only direct children.
    for (const QWidget* pWidget : pWindow->findChildren<QWidget*>()) {
        // isVisibleTo judges visibility relative to the window, so controls hidden inside it are
        // skipped whether or not the window is shown yet.
        if (!pWidget->isVisibleTo(pWindow) || IsPartOfAComplexControl(pWidget, pWindow))
            continue;
        // The control's top-left is mapped into window coordinates, so nested controls are
        // compared with the window's own rect.
        const QRect rcInWindow(pWidget->mapTo(pWindow, QPoint(0, 0)), pWidget->size());
        EXPECT_TRUE(rcWindow.contains(rcInWindow))
            << pWidget->metaObject()->className() << " " << pWidget->objectName().toStdString();
        const QFontMetrics metrics = pWidget->fontMetrics();
        QStyle* pStyle = pWidget->style();
        if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget)) {
            if (pLabel->text().isEmpty())
                continue;
            // The margin is taken off contentsRect on every side, so the room shrinks by twice the
            // margin in each direction.
            const int nMargin = pLabel->margin();
            // A label shows '&' as a mnemonic only when it has a buddy, so only then is the '&'
            // stripped before measuring.
            ExpectTextFits(pLabel->text(), metrics, Shown(pLabel->text(), pLabel->buddy()),
                           pLabel->contentsRect().adjusted(nMargin, nMargin, -nMargin, -nMargin));
            ++nTexts;
        } else if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget)) {
            if (pButton->text().isEmpty())
                continue;
            // The option is filled the way the button fills it to paint, so subElementRect returns
            // the same content area the text is drawn in.
            QStyleOptionButton option;
            option.initFrom(pButton);
            option.text = pButton->text();
            // Styles may reserve extra frame for default and auto-default push buttons, which
            // shrinks their content rect.
            if (const auto* pPush = qobject_cast<const QPushButton*>(pButton))
                if (pPush->autoDefault() || pPush->isDefault())
                    option.features |= QStyleOptionButton::AutoDefaultButton;
            // Only check boxes use their contents element; every other button, radio and tool
            // buttons included, is measured as a push button.
            const auto element = qobject_cast<const QCheckBox*>(pButton)
                                     ? QStyle::SE_CheckBoxContents
                                     : QStyle::SE_PushButtonContents;
            ExpectTextFits(pButton->text(), metrics, Shown(pButton->text(), true),
                           pStyle->subElementRect(element, &option, pButton));
            ++nTexts;
        } else if (const auto* pGroup = qobject_cast<const QGroupBox*>(pWidget)) {
            // For a frame, only the title's rectangle is checked, and only against the frame's own
            // rect.
            QStyleOptionGroupBox option;
            option.initFrom(pGroup);
            option.text = pGroup->title();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            option.textAlignment = pGroup->alignment();
            const QRect rcLabel = pStyle->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, pGroup);
            EXPECT_TRUE(pGroup->rect().contains(rcLabel)) << pGroup->title().toStdString();
            ++nTexts;
        }
    }
    // At least one text must have been checked, so a window whose controls were all skipped fails
    // instead of passing empty.
    EXPECT_GT(nTexts, 0);
}

class WindowLayout : public CQordalDlgFixture
{
protected:
    void SetUp() override
    {
        CQordalDlgFixture::SetUp();
        // The font is saved before any scaling and restored in TearDown, so later tests start at
        // the application's own size.
        m_font = QApplication::font();
    }
    void TearDown() override
    {
        QApplication::setFont(m_font);
        CQordalDlgFixture::TearDown();
    }

    // Runs check with the application's font at its own size and at a much larger one.
    void AtTwoFontSizes(const std::function<void()>& check)
    {
        // The second pass is 1.6 times the point size: a 10 pt font becomes 16 pt.
        for (const double dblScale : {1.0, 1.6}) {
            SCOPED_TRACE(dblScale);
            QFont font = m_font;
            font.setPointSizeF(m_font.pointSizeF() * dblScale);
            QApplication::setFont(font);
            check();
        }
    }

    static void Show(QWidget& window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Processing events once more applies pending layout requests before geometry is read.
        QCoreApplication::processEvents();
    }

    QFont m_font;
};

TEST_F(WindowLayout, MainDialog)
{
    WriteIni("[Bezeq]\nServer=127.0.0.1\n");
    // Open is called inside check, so each font size gets a new main dialog laid out at that font.
    AtTwoFontSizes([this] {
        auto pDlg = Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pDlg.get()));
        ExpectTextsFit(pDlg.get());
    });
}

TEST_F(WindowLayout, AboutBox)
{
    AtTwoFontSizes([] {
        CAboutDlg dlg;
        Show(dlg);
        ExpectTextsFit(&dlg);
    });
}

TEST_F(WindowLayout, CredentialsPrompt)
{
    AtTwoFontSizes([] {
        CCredentialsDlg dlg(nullptr, QStringLiteral("proxy.example.com"), true, QString(),
                            QString());
        Show(dlg);
        ExpectTextsFit(&dlg);
    });
}

// Both transfer dialogs, empty and with the longest usual texts in their lines.
TEST_F(WindowLayout, TransferDialogs)
{
    AtTwoFontSizes([] {
        CHttpDownloadDlg http;
        CFTPTransferDlg ftp;
        for (QDialog* pDlg : {static_cast<QDialog*>(&http), static_cast<QDialog*>(&ftp)}) {
            Show(*pDlg);
            ExpectTextsFit(pDlg);

            // The FTP dialog passes IDS_FTP_OFFSET to the text builders and the HTTP dialog passes
            // 0.
            const unsigned nOffset = pDlg == &ftp ? IDS_FTP_OFFSET : 0;
            const QSize sizeBefore = pDlg->size();
            FindControl<QLabel>(pDlg, IDC_STATUS)
                ->setText(QStringLiteral(
                    "Resolving name: download.a-provider-with-quite-a-long-name.example.com"));
            FindControl<QLabel>(pDlg, IDC_FILESTATUS)
                ->setText(QStringLiteral("speedtest-file-of-fifty-megabytes.bin from "
                                         "download.a-provider-with-quite-a-long-name.example.com"));
            FindControl<QLabel>(pDlg, IDC_TIMELEFT)
                ->setText(QString::fromStdString(
                    TimeLeftText(3599, 49 * 1048576 + 524288, 50 * 1048576, nOffset)));
            FindControl<QLabel>(pDlg, IDC_RATE)
                ->setText(QString::fromStdString(RateText(0.999, nOffset)));
            // Lets the dialog resize for the new texts before they are checked.
            QCoreApplication::processEvents();
            ExpectTextsFit(pDlg);

            // Shorter texts do not shrink it again.
            const QSize sizeGrown = pDlg->size();
            EXPECT_GE(sizeGrown.width(), sizeBefore.width());
            FindControl<QLabel>(pDlg, IDC_STATUS)->setText(QStringLiteral("Aborting transfer"));
            QCoreApplication::processEvents();
            // The size must stay exactly the grown one; any shrink fails.
            EXPECT_EQ(pDlg->size(), sizeGrown);
            // Each dialog is hidden before the loop moves on, while both live until this font pass
            // ends.
            pDlg->hide();
        }
    });
}

// The History window with a target's charts, summary and table filled.
TEST_F(WindowLayout, HistoryWindow)
{
    const std::string strDb = m_dir.filePath("qordal.db").toStdString();
    // Three runs, one, two and three hours back. The middle one is at 0 Mbit and the others at
    // 94.3.
    for (int i = 0; i < 3; ++i) {
        CSampleRun sample;
        sample.started = QDateTime::currentDateTime().addSecs(-3600 * (i + 1));
        sample.strSection = "A provider with quite a long name";
        sample.dblMbit = i == 1 ? 0 : 94.3;
        std::string strError;
        // strError receives the reason if the run cannot be recorded.
        ASSERT_TRUE(RecordRun(strDb, MakeSampleRun(sample), ERunOrigin::Window, strError));
    }
    AtTwoFontSizes([&] {
        CHistoryWnd wnd(strDb);
        Show(wnd);
        // Waits up to 10 s until LoadsShown reports at least one load shown before anything is
        // measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wnd.LoadsShown() > 0; }, 10000));
        QCoreApplication::processEvents();
        ExpectTextsFit(&wnd);
        // The summaries lie in the charts' scroll area, which the check above leaves to it.
        const auto summaries = wnd.findChildren<QLabel*>(QStringLiteral("summary"));
        // All three runs share one section, so exactly one summary label is expected.
        ASSERT_EQ(summaries.size(), 1);
        // Summaries are measured against their full contentsRect, with no mnemonic stripping and
        // no margin taken off.
        for (const QLabel* pSummary : summaries)
            ExpectTextFits(pSummary->text(), pSummary->fontMetrics(), pSummary->text(),
                           pSummary->contentsRect());
    });
}

} // namespace
