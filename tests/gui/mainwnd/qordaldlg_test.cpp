/*
 * Drives the main window, CQordalDlg, through CQordalDlgFixture: each test writes the program's
 * configuration with WriteIni, puts settings in place with Store, opens the window with Open and
 * then works it by QTest keys and clicks or by setting its members directly. It checks the result
 * in the settings the window saves (Stored), in the message boxes and beeps that CScriptedServices
 * records, and in the widgets themselves. Tests with several cases call
 * CScriptedServices::Current().Reset() and often Settings().clear() at the top of each pass, so
 * one case's messages, beeps and saved choices cannot leak into the next. Tests that run something
 * check the rows, call RunToEnd and read the row colours, results and messages afterwards.
 */
#include "support/QordalDlgFixture.h"

#include "core/config/IspConfig.h"
#include "core/history/History.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "gui/history/HistoryWnd.h"
#include "gui/mainwnd/UpDownCtrl.h"
#include "support/TestProcess.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Two sections, each with a server, so the tree has something to show. Nothing in them can be
// downloaded, so a run checks rows without measuring anything real.
const char* const CONFIG = "[Local]\nServer=127.0.0.1\n[Bezeq]\nServer=127.0.0.1\n";

// Follows Qt's focus chain to the next widget that Tab would really stop on: one with a Tab focus
// policy that is also enabled and visible. The do-while always moves at least one step, so the
// widget passed in is only returned if the chain wraps all the way round to it.
QWidget* NextTabStop(QWidget* pWidget)
{
    do
        pWidget = pWidget->nextInFocusChain();
    while (!(pWidget->focusPolicy() & Qt::TabFocus) || !pWidget->isEnabled() ||
           !pWidget->isVisible());
    return pWidget;
}

// Returns the text of the tree's current item, or "(none)" when no item is current, so a case can
// expect a section name or no selection as one string. A current key item gives the key's caption:
// with the Server key selected under a section, this returns "Server".
std::string SelectedSection(const CQordalDlg& dlg)
{
    const QTreeWidgetItem* pItem = dlg.m_treeIsp->currentItem();
    return pItem ? pItem->text(0).toStdString() : std::string("(none)");
}

} // namespace

using QordalDlg = CQordalDlgFixture;

// Checks the captions, the default button, the list headers, the four row names and the first tab
// order of the window as it opens.
TEST_F(QordalDlg, ControlsInTabOrder)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    EXPECT_EQ(pDlg->windowTitle(), "Qordal");
    EXPECT_EQ(Control<QPushButton>(*pDlg, IDOK)->text(), "&Start");
    EXPECT_TRUE(Control<QPushButton>(*pDlg, IDOK)->isDefault());
    EXPECT_EQ(Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE)->text(), "&Update now");
    EXPECT_EQ(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL)->text(), "&Auto dialup");
    EXPECT_EQ(Control<QPushButton>(*pDlg, IDC_BUTTON_HISTORY)->text(), "&History");
    EXPECT_EQ(pDlg->m_listActions->horizontalHeaderItem(0)->text(), "Actions");
    EXPECT_EQ(pDlg->m_listActions->horizontalHeaderItem(1)->text(), "Last result");
    ASSERT_EQ(pDlg->m_listActions->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Row i is named from g_apszNames[i], in the same order as the table.
        EXPECT_EQ(pDlg->m_listActions->item(i, 0)->text().toStdString(), g_apszNames[i]);
        // Qt::UserRole holds a row's colour; 0 means the row has not been run yet.
        EXPECT_EQ(pDlg->m_listActions->item(i, 0)->data(Qt::UserRole).toUInt(), 0u);
    }

    // The order Tab must follow, starting at the tree; each step from index 1 is compared with
    // NextTabStop from the widget before it.
    const int aOrder[] = {
        IDC_TREE_ISP,       IDC_COMBO_BEZEQ, IDC_COMBO_ISP,     IDC_LIST_ACTIONS,  IDOK,
        IDC_CHECK_AUTODIAL, IDC_EDIT_PING,   IDC_BUTTON_UPDATE, IDC_BUTTON_HISTORY};
    QWidget* pWidget = Control<QWidget>(*pDlg, aOrder[0]);
    for (size_t i = 1; i < std::size(aOrder); ++i) {
        pWidget = NextTabStop(pWidget);
        // The index i is streamed so that a failure names the step where the order broke.
        EXPECT_EQ(pWidget, Control<QWidget>(*pDlg, aOrder[i])) << i;
    }
}

// With no stored settings the window starts with Auto dialup on, a ping count of 3, every row
// checked and no connection chosen.
TEST_F(QordalDlg, FirstStartDefaults)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    EXPECT_TRUE(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->text(), "3");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pDlg->m_listActions->item(i, 0)->checkState(), Qt::Checked) << i;
    EXPECT_TRUE(pDlg->m_comboBezeq->isEnabled());
    EXPECT_EQ(pDlg->m_comboBezeq->currentIndex(), -1);
    EXPECT_EQ(SelectedSection(*pDlg), "Bezeq");
    // The base path is the program path plus a dot; the program's files are named by adding an
    // extension to it, as with ".ini" in ConfigurationErrors.
    EXPECT_EQ(pDlg->m_strBasePath, m_strProgram + ".");
    EXPECT_TRUE(CScriptedServices::Current().Messages().empty());
    // Nothing is written at start (the update server is the fixture's).
    EXPECT_EQ(Settings().allKeys(), QStringList{"UpdateUrl"});
}

// Each case stores a single setting in otherwise empty settings and checks all the controls, so it
// shows what that one key changes and that the rest keep their defaults.
TEST_F(QordalDlg, StoredSettingsAreShown)
{
    WriteIni(CONFIG);
    struct Case
    {
        const char* name;
        QVariant value;
        unsigned nChecked;
        bool bAutoDial;
        const char* ping;
        const char* section;
    } cases[] = {
        {"List", 5, 5, true, "3", "Bezeq"},       {"List", 0xF5, 5, true, "3", "Bezeq"},
        {"Ping", 0, 15, true, "0", "Bezeq"},      {"AutoDial", 0, 15, false, "3", "Bezeq"},
        {"CBezeq", 7, 15, true, "3", "Bezeq"},    {"ISP", "bezeq", 15, true, "3", "(none)"},
        {"ISP", "Local", 15, true, "3", "Local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each Store makes sure only the case's own key is present when the window
        // reads its settings.
        Settings().clear();
        Store(c.name, c.value);
        auto pDlg = Open();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pDlg->m_listActions->item(i, 0)->checkState() == Qt::Checked,
                      ((c.nChecked >> i) & 1) != 0)
                << i;
        EXPECT_EQ(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL)->isChecked(), c.bAutoDial);
        // Both combos are enabled exactly when Auto dialup is checked.
        EXPECT_EQ(pDlg->m_comboBezeq->isEnabled(), c.bAutoDial);
        EXPECT_EQ(pDlg->m_comboIsp->isEnabled(), c.bAutoDial);
        EXPECT_EQ(pDlg->m_comboBezeq->currentIndex(), -1);
        EXPECT_EQ(Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->text(), c.ping);
        EXPECT_EQ(SelectedSection(*pDlg), c.section);
    }
}

// Escape closes the window with IDCANCEL and still saves every choice made in it.
TEST_F(QordalDlg, CloseSavesTheChoices)
{
    WriteIni(CONFIG);
    Store("List", 0xF5);
    auto pDlg = Open();
    // 0xD is binary 1101, so rows 0, 2 and 3 are checked; the stored 0xF5 is replaced by 0xD, not
    // merged with it.
    CheckRows(*pDlg, 0xD);
    Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->setText(QStringLiteral("7"));
    // Unchecking Auto dialup disables both combos at once, before the window is closed.
    QTest::mouseClick(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL), Qt::LeftButton);
    EXPECT_FALSE(pDlg->m_comboIsp->isEnabled());
    pDlg->m_comboBezeq->addItems({QStringLiteral("a"), QStringLiteral("b")});
    pDlg->m_comboBezeq->setCurrentIndex(1);
    pDlg->m_comboIsp->addItem(QStringLiteral("a"));
    // An ISP combo with no current entry is saved as CISP -1.
    pDlg->m_comboIsp->setCurrentIndex(-1);
    // A value item stands for its section.
    pDlg->m_treeIsp->setCurrentItem(pDlg->m_treeIsp->topLevelItem(0)->child(0)->child(0));

    // The stored ISP becomes "Local" even though a value item two levels below the first section
    // is current, because the item is traced back up to its section.
    QTest::keyClick(pDlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(pDlg->isVisible());
    EXPECT_EQ(pDlg->result(), IDCANCEL);
    EXPECT_EQ(Stored("AutoDial").toInt(), 0);
    EXPECT_EQ(Stored("CBezeq").toInt(), 1);
    EXPECT_EQ(Stored("CISP").toInt(), -1);
    EXPECT_EQ(Stored("Ping").toInt(), 7);
    EXPECT_EQ(Stored("List").toInt(), 0xD);
    EXPECT_EQ(Stored("ISP").toString(), "Local");
}

// A section name that is no UTF-8 is remembered byte for byte and selected at the next start.
TEST_F(QordalDlg, RemembersASectionNameOfAnyBytes)
{
    // The second section's name holds a byte that does not form UTF-8 on its own; the saved name
    // must still pick the same top-level item when the window opens again.
    WriteIni("[Bezeq]\nServer=127.0.0.1\n[Caf\xe9]\nServer=127.0.0.1\n");
    {
        // The inner scope destroys the first window before the second opens, so the second Open
        // reads the settings the first one saved on Escape.
        auto pDlg = Open();
        pDlg->m_treeIsp->setCurrentItem(pDlg->m_treeIsp->topLevelItem(1));
        QTest::keyClick(pDlg.get(), Qt::Key_Escape);
    }
    auto pDlg = Open();
    ASSERT_NE(pDlg->m_treeIsp->currentItem(), nullptr);
    EXPECT_EQ(pDlg->m_treeIsp->currentItem(), pDlg->m_treeIsp->topLevelItem(1));
}

// With the stored section absent from the file the tree has no selection; closing must then keep
// the stored ISP instead of overwriting it.
TEST_F(QordalDlg, CloseWithoutSelectionOrValidCountKeepsWhatItCannotRead)
{
    WriteIni(CONFIG);
    struct Case
    {
        const char* ping;
        int nStored;
    } cases[] = {
        {"1000", 1000}, // stored, then refused
        {"", 5},        // not a number: the member keeps its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ping);
        CScriptedServices::Current().Reset();
        Settings().clear();
        Store("ISP", "Elsewhere");
        Store("Ping", 5);
        auto pDlg = Open();
        ASSERT_EQ(pDlg->m_treeIsp->currentItem(), nullptr);
        Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->setText(QString::fromUtf8(c.ping));
        pDlg->close();
        EXPECT_FALSE(pDlg->isVisible());
        EXPECT_EQ(Stored("Ping").toInt(), c.nStored);
        EXPECT_EQ(Stored("ISP").toString(), "Elsewhere");
        EXPECT_EQ(CScriptedServices::Current().Messages().size(), 1u);
    }
}

// While an update runs, neither the close box nor Esc ends the window; afterwards both close it
// and save.
TEST_F(QordalDlg, CloseBoxAndEscDoNothingDuringAnUpdate)
{
    WriteIni(CONFIG);
    // The two ways a user can close the window: the close box (close()) and Esc.
    const std::function<void(CQordalDlg&)> ways[] = {
        [](CQordalDlg& dlg) { dlg.close(); },
        [](CQordalDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
    };
    for (const auto& close : ways) {
        // Removing AutoDial first means a valid value after a close can only have come from that
        // close saving.
        Settings().remove("AutoDial");
        auto pDlg = Open();
        // Setting m_bUpdating by hand puts the window in the updating state without starting a
        // real update.
        pDlg->m_bUpdating = true;
        close(*pDlg);
        EXPECT_TRUE(pDlg->isVisible());
        // A refused close saves nothing either.
        EXPECT_FALSE(Stored("AutoDial").isValid());
        pDlg->m_bUpdating = false;
        close(*pDlg);
        EXPECT_FALSE(pDlg->isVisible());
        EXPECT_EQ(Stored("AutoDial").toInt(), 1);
    }
}

// Without an update server (none built in, none in the settings, or one that is no http or https
// URL) Update now stays disabled, after a run too, and its tooltip says why.
TEST_F(QordalDlg, UpdateNowNeedsAServer)
{
    // A build with a built-in update URL always has a server, so these cases, which assume none,
    // cannot hold there.
    if (*QORDAL_UPDATE_URL != '\0')
        GTEST_SKIP() << "built with an update URL";
    WriteIni(CONFIG);
    Store("AutoDial", 0);
    const struct
    {
        const char* url; // null: not set
        bool bEnabled;
    } cases[] = {
        {nullptr, false}, {"ftp://127.0.0.1/updates/", false}, {"http://127.0.0.1:1/", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(none)");
        if (c.url)
            Store("UpdateUrl", c.url);
        else
            Settings().remove("UpdateUrl");
        auto pDlg = Open();
        auto* pUpdate = Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE);
        EXPECT_EQ(pUpdate->isEnabled(), c.bEnabled);
        EXPECT_EQ(pUpdate->toolTip(),
                  c.bEnabled ? QString() : QStringLiteral("This build has no update server."));
        // A run with no rows checked shows whether finishing a run sets the button's enabled state
        // again.
        CheckRows(*pDlg, 0);
        ASSERT_TRUE(RunToEnd(*pDlg));
        EXPECT_EQ(pUpdate->isEnabled(), c.bEnabled);
    }
}

// An installed program: the package manager updates it, so Update now stays disabled though a
// server is at hand, and its tooltip says why; the configuration is the user's own and the log
// lies in the user's state folder.
TEST_F(QordalDlg, InstalledProgramLeavesUpdatesToThePackageManager)
{
    // The home folder is the fixture's temporary directory, so the XDG folders it points to are
    // discarded with it.
    const std::string strHome = m_dir.path().toStdString();
    // Sets the XDG variables for the window's lifetime and unsets them in the destructor, which
    // also runs when an ASSERT returns early, so later tests see the environment as it was.
    struct CXdgFolders
    {
        explicit CXdgFolders(const std::string& str)
        {
            qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(str + "/config"));
            qputenv("XDG_STATE_HOME", QByteArray::fromStdString(str + "/state"));
        }
        ~CXdgFolders()
        {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("XDG_STATE_HOME");
        }
    } xdg(strHome);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(strHome + "/config/qordal")));
    // The configuration goes under XDG_CONFIG_HOME/qordal; the window must read it there and
    // ignore the fixture's ini beside the test program.
    std::ofstream(strHome + "/config/qordal/qordal.ini") << "[Installed]\nServer=127.0.0.1\n";
    // Built directly rather than through Open so that the program path is /usr/bin/qordal; the
    // window takes that path as a program installed by the system.
    auto pDlg = std::make_unique<CQordalDlg>("/usr/bin/qordal");
    pDlg->show();
    auto* pUpdate = Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE);
    EXPECT_FALSE(pUpdate->isEnabled());
    EXPECT_EQ(pUpdate->toolTip(),
              QStringLiteral("Installed by the system's package manager; it updates Qordal."));
    ASSERT_EQ(pDlg->m_treeIsp->topLevelItemCount(), 1);
    EXPECT_EQ(pDlg->m_treeIsp->topLevelItem(0)->text(0), QStringLiteral("Installed"));
    // The log goes under XDG_STATE_HOME/qordal, not beside the program.
    EXPECT_EQ(pDlg->m_paths.strLog, strHome + "/state/qordal/qordal.txt");
    EXPECT_TRUE(CScriptedServices::Current().Messages().empty());
}

// During an update the window shows the progress bar, keeps Start usable (the download dialog
// blocks no other window: a click on Start runs) and refuses to close; Cancel in the first
// download dialog ends the update with nothing downloaded kept and no word.
TEST_F(QordalDlg, UpdateStatesAndCancel)
{
    WriteIni(CONFIG);
    QTemporaryDir served;
    // The served folder holds a configuration file for the update to fetch; the server's
    // /slowfiles path lets the download dialog be seen before the transfer ends.
    std::ofstream(served.path().toStdString() + "/Qordal.ini") << CONFIG;
    std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(
        QStringLiteral("http_server.py"), {QStringLiteral("--files"), served.path()}));
    ASSERT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
    Store("UpdateUrl", QStringLiteral("http://127.0.0.1:%1/slowfiles").arg(pServer->Port()));
    Store("AutoDial", 0);
    auto pDlg = Open();
    // No rows are checked, so the Start clicked during the update runs nothing and only reports
    // "No results".
    CheckRows(*pDlg, 0);
    // Only Close would store it again.
    Settings().remove("AutoDial");
    auto* pUpdate = Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE);

    int nDownloads = 0;
    bool bUpdating = false, bUpdateEnabled = true, bStartEnabled = false, bStillOpen = false;
    QTimer watch;
    // Every 20 ms, looks for an update download dialog that is the active modal widget. The "seen"
    // property marks one already handled, so each dialog is counted once and nDownloads is the
    // number of distinct dialogs opened.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* pDownload = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!pDownload || !pDownload->inherits("CHttpDownloadDlg") ||
            pDownload->property("seen").isValid())
            return;
        pDownload->setProperty("seen", true);
        ++nDownloads;
        // The window's state is captured while the download dialog is up, and checked after the
        // event loop has finished.
        bUpdating = pDlg->m_bUpdating;
        bUpdateEnabled = pUpdate->isEnabled();
        bStartEnabled = Control<QPushButton>(*pDlg, IDOK)->isEnabled();
        // Through the window, as the window system delivers it, where modality applies.
        const QWidget* pStart = Control<QPushButton>(*pDlg, IDOK);
        // The click goes through the window handle, the path where Qt applies modality, so a Start
        // that runs proves the download dialog blocks no other window.
        QTest::mouseClick(pDlg->windowHandle(), Qt::LeftButton, {},
                          pStart->mapTo(pDlg.get(), pStart->rect().center()));
        // Both the close box and Esc (reject) must be refused while the update runs; bStillOpen
        // records that.
        pDlg->close();
        static_cast<QDialog*>(pDlg.get())->reject(); // Esc
        bStillOpen = pDlg->isVisible();
        // Cancel in the first download dialog must end the whole update, so no second dialog is
        // counted.
        FindControl<QPushButton>(pDownload, IDCANCEL)->click();
    });
    watch.start(20);
    pUpdate->click();
    // Runs events until Update now is enabled again, which marks the end of the update, or 60
    // seconds pass.
    QDeadlineTimer deadline(60000);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while (!pUpdate->isEnabled() && !deadline.hasExpired());
    // One more pass delivers the events posted as the update ended.
    QCoreApplication::processEvents();

    EXPECT_EQ(nDownloads, 1);
    EXPECT_TRUE(bUpdating);
    EXPECT_FALSE(bUpdateEnabled);
    EXPECT_TRUE(bStartEnabled);
    EXPECT_TRUE(bStillOpen);
    EXPECT_TRUE(pUpdate->isEnabled());
    EXPECT_FALSE(pDlg->m_bUpdating);
    EXPECT_TRUE(pDlg->isVisible());
    // The run of no rows that Start began, and nothing from the update.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
    // The partly downloaded file, named from the program path with ".~in", must not be left
    // behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_strProgram + ".~in")));
    EXPECT_FALSE(Stored("AutoDial").isValid());
}

// Start with an invalid ping count shows one message, leaves the results and the button as they
// were and puts the focus back in the count's box.
TEST_F(QordalDlg, PingCountIsValidatedBeforeARun)
{
    WriteIni(CONFIG);
    Store("AutoDial", 0);
    for (const char* pszCount : {"0", "1000", ""}) {
        SCOPED_TRACE(pszCount);
        CScriptedServices::Current().Reset();
        auto pDlg = Open();
        // A result from an earlier run, to show that a refused Start does not clear it.
        pDlg->m_strResults = "earlier run\n";
        Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->setText(QString::fromUtf8(pszCount));
        Control<QPushButton>(*pDlg, IDOK)->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Control<QPushButton>(*pDlg, IDOK)->isEnabled());
        const std::vector<std::string> texts = MessageTexts();
        ASSERT_EQ(texts.size(), 1u);
        // A number outside 1 to 999 ("0" and "1000") gets the range message; an empty box gets the
        // plain integer message.
        EXPECT_EQ(texts[0], *pszCount ? "Please enter an integer between 1 and 999."
                                      : "Please enter an integer.");
        EXPECT_EQ(pDlg->m_strResults, "earlier run\n");
        EXPECT_EQ(pDlg->focusWidget(), Control<QWidget>(*pDlg, IDC_EDIT_PING));
    }
}

// The arrows, by mouse or by key, stop at the range's ends: from 998, two Up clicks stop at 999;
// from 2, two Down keys stop at 1.
TEST_F(QordalDlg, UpDownStaysInRange)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    auto* pEdit = Control<QLineEdit>(*pDlg, IDC_EDIT_PING);
    auto* pSpin = Control<CUpDownCtrl>(*pDlg, IDC_SPIN_PING);
    pEdit->setText(QStringLiteral("998"));
    QTest::mouseClick(pSpin->UpButton(), Qt::LeftButton);
    QTest::mouseClick(pSpin->UpButton(), Qt::LeftButton);
    EXPECT_EQ(pEdit->text(), "999");
    pEdit->setText(QStringLiteral("2"));
    QTest::keyClick(pEdit, Qt::Key_Down);
    QTest::keyClick(pEdit, Qt::Key_Down);
    EXPECT_EQ(pEdit->text(), "1");
    QTest::keyClick(pEdit, Qt::Key_Up);
    EXPECT_EQ(pEdit->text(), "2");
    // Only digits can be typed.
    QTest::keyClicks(pEdit, QStringLiteral("-x5"));
    EXPECT_EQ(pEdit->text(), "25");
}

// With Auto dialup on, Start refuses with a beep when a checked row's target has no connection
// chosen, and moves the focus to that target's combo.
TEST_F(QordalDlg, AutoDialNeedsAnEntryForEachCheckedTarget)
{
    WriteIni(CONFIG);
    struct Case
    {
        unsigned nRows;
        bool bBezeqEntry;
        int nBeepedCombo; // 0 none
    } cases[] = {
        {8, false, IDC_COMBO_ISP},
        {2, false, IDC_COMBO_BEZEQ},
        {1, false, IDC_COMBO_BEZEQ},
        {3 | 8, true, IDC_COMBO_ISP},
        {1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRows);
        CScriptedServices::Current().Reset();
        auto pDlg = Open();
        CheckRows(*pDlg, c.nRows);
        // Connections to choose from, none chosen.
        for (QComboBox* pCombo : {pDlg->m_comboBezeq, pDlg->m_comboIsp}) {
            pCombo->addItem(QStringLiteral("Bezeq line"));
            pCombo->setCurrentIndex(-1);
        }
        if (c.bBezeqEntry)
            pDlg->m_comboBezeq->setCurrentIndex(0);
        pDlg->m_strResults = "earlier run\n";
        if (c.nBeepedCombo) {
            Control<QPushButton>(*pDlg, IDOK)->click();
            EXPECT_EQ(CScriptedServices::Current().Beeps(), std::vector<unsigned>{MB_ICONHAND});
            EXPECT_EQ(pDlg->focusWidget(), Control<QWidget>(*pDlg, c.nBeepedCombo));
            EXPECT_TRUE(Control<QPushButton>(*pDlg, IDOK)->isEnabled());
            // Unlike a bad ping count, this refusal clears the earlier results to "".
            EXPECT_EQ(pDlg->m_strResults, "");
            EXPECT_TRUE(CScriptedServices::Current().Messages().empty());
        } else {
            // The run starts; no NetworkManager is reachable in these tests, so the dial
            // fails and the row with it before anything is measured.
            ASSERT_TRUE(RunToEnd(*pDlg));
            EXPECT_TRUE(CScriptedServices::Current().Beeps().empty());
            // Only row 0 is reached: its failure ends the run, so the rows after it keep colour 0.
            EXPECT_EQ(RowColors(*pDlg), (std::vector<DWORD>{ROW_COLOR_FAILED, 0, 0, 0}));
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
        }
    }
}

// With Auto dialup off, no row needs a connection, so the run never beeps; checking Auto dialup
// again enables the combos again.
TEST_F(QordalDlg, AutoDialOffNeverBeeps)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    QTest::mouseClick(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL), Qt::LeftButton);
    EXPECT_FALSE(pDlg->m_comboBezeq->isEnabled());
    EXPECT_FALSE(pDlg->m_comboIsp->isEnabled());
    CheckRows(*pDlg, 2 | 8); // the download rows: they fail at once for now
    ASSERT_TRUE(RunToEnd(*pDlg));
    EXPECT_TRUE(CScriptedServices::Current().Beeps().empty());
    QTest::mouseClick(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL), Qt::LeftButton);
    EXPECT_TRUE(pDlg->m_comboBezeq->isEnabled());
}

TEST_F(QordalDlg, ConfigurationErrors)
{
    const std::string strPath = m_strProgram + ".ini";
    // Adds "Server=x\n" lines until the file is larger than CIspConfig::kMaxFileSize, so the
    // smallest file over the limit is refused by its size alone.
    std::string strTooLarge = "[A]\n";
    while (strTooLarge.size() <= CIspConfig::kMaxFileSize)
        strTooLarge += "Server=x\n";
    struct Case
    {
        std::optional<std::string> contents; // none: no file
        std::vector<std::string> messages;
    } cases[] = {
        {std::nullopt, {"Error with configuration file"}},
        {"; nothing but comments\n", {}},
        {strTooLarge,
         {"Error with configuration file " + strPath +
          ": it is larger than 1 MB, the most the program reads."}},
    };
    for (const Case& c : cases) {
        CScriptedServices::Current().Reset();
        // The previous case's file is removed first; otherwise the case with no file would still
        // find one.
        std::remove(strPath.c_str());
        if (c.contents)
            WriteIni(*c.contents);
        auto pDlg = Open();
        EXPECT_EQ(MessageTexts(), c.messages);
        if (!c.messages.empty()) {
            // Every configuration error is shown with the stop icon.
            EXPECT_EQ(CScriptedServices::Current().Messages()[0].nType, MB_ICONSTOP);
        }
        EXPECT_EQ(pDlg->m_treeIsp->topLevelItemCount(), 0);
        // In every case the window still opens and stays open, with an empty tree.
        EXPECT_TRUE(pDlg->isVisible());
    }
}

TEST_F(QordalDlg, LookupsInTheTree)
{
    // "ISP1" and "isp1" differ only in case and stay two separate sections. The Raw section's key
    // is written in lower case with spaces around the "=", and its value holds two bytes that are
    // no UTF-8.
    WriteIni("[ISP1]\nServer=a\n[isp1]\nServer=b\nDownload=d\n[Raw]\nserver = \xff\xfe\n");
    auto pDlg = Open();
    ASSERT_EQ(pDlg->m_treeIsp->topLevelItemCount(), 3);
    const QTreeWidgetItem* pRaw = pDlg->m_treeIsp->topLevelItem(2);
    // The key is shown as "Server", with ISP_KEY_SERVER in Qt::UserRole, whatever case and spacing
    // the file used.
    EXPECT_EQ(pRaw->child(0)->text(0), "Server");
    EXPECT_EQ(pRaw->child(0)->data(0, Qt::UserRole).toInt(), ISP_KEY_SERVER);

    struct Case
    {
        const char* section;
        int nKey;
        bool bFound;
        const char* value;
    } cases[] = {
        {"ISP1", ISP_KEY_SERVER, true, "a"},     {"isp1", ISP_KEY_DOWNLOAD, true, "d"},
        {"ISP1", ISP_KEY_USERNAME, false, "?"},  {"raw", ISP_KEY_SERVER, true, "\xff\xfe"},
        {"Nowhere", ISP_KEY_SERVER, false, "?"},
    };
    for (const Case& c : cases) {
        std::string strValue = "?";
        EXPECT_EQ(pDlg->FindIspValue(c.section, c.nKey, strValue), c.bFound) << c.section;
        EXPECT_EQ(strValue, c.value) << c.section;
    }
    EXPECT_EQ(pDlg->GetSectionItem(nullptr), nullptr);
    // A value item two levels down maps to its top-level section; nullptr maps to nullptr.
    EXPECT_EQ(pDlg->GetSectionItem(pRaw->child(0)->child(0)), pRaw);
}

TEST_F(QordalDlg, AboutBoxFromTheContextMenu)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    // The About entry is the dialog's only action, shown by Qt::ActionsContextMenu when the window
    // is right-clicked.
    EXPECT_EQ(pDlg->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(pDlg->actions().size(), 1);
    QAction* pAbout = pDlg->actions()[0];
    EXPECT_EQ(pAbout->text(), "&About Qordal...");

    QStringList texts;
    QString strTitle;
    // trigger() runs the About box's modal loop; the zero timer fires inside that loop, reads the
    // box and presses OK so that trigger() can return.
    QTimer::singleShot(0, [&] {
        QWidget* pBox = QApplication::activeModalWidget();
        ASSERT_NE(pBox, nullptr);
        strTitle = pBox->windowTitle();
        for (const QLabel* pLabel : pBox->findChildren<QLabel*>())
            texts << pLabel->text();
        FindControl<QPushButton>(pBox, IDOK)->click();
    });
    pAbout->trigger();
    EXPECT_EQ(strTitle, "About Qordal");
    EXPECT_TRUE(texts.contains(QStringLiteral("Qordal Version 1.1")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Copyright (C) 2002")));
    // The second line: what a fault report needs, the build and the libraries it runs on.
    const QString strBuild = QStringLiteral("Build 1.1.0.1 (Qt %1, libcurl ").arg(qVersion());
    const QStringList builds = texts.filter(strBuild);
    ASSERT_EQ(builds.size(), 1) << texts.join('|').toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^Build \S+ \(Qt \S+, libcurl \d+\.\d+\.\d+\)$)"))
            .match(builds[0])
            .hasMatch())
        << builds[0].toStdString();
    EXPECT_TRUE(pDlg->isVisible());
}

TEST_F(QordalDlg, RowsAreDrawnInTheirColour)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    // A dark palette, whose text colour a row not yet run takes.
    QPalette palette = pDlg->m_listActions->palette();
    palette.setColor(QPalette::Base, QColor(48, 48, 48));
    palette.setColor(QPalette::Text, QColor(230, 220, 210));
    pDlg->m_listActions->setPalette(palette);
    // Text drawn in pure red, green and blue, as 0x00BBGGRR values, and one row not yet run.
    const DWORD aColors[] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
    for (int i = 0; i < 4; ++i)
        pDlg->m_listActions->item(i, 0)->setData(Qt::UserRole, aColors[i]);
    // Without a selection, rows are drawn in their own colours and not in the highlight colour.
    pDlg->m_listActions->clearSelection();
    const QImage image = pDlg->m_listActions->viewport()->grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const QRect rc = pDlg->m_listActions->visualItemRect(pDlg->m_listActions->item(i, 0));
        // Splits the value back into bytes: 0x00FF0000 gives red 0, green 0, blue 255. Colour 0
        // expects the dark palette's text colour (230, 220, 210).
        const QColor expected =
            aColors[i] ? QColor(aColors[i] & 0xFF, (aColors[i] >> 8) & 0xFF, aColors[i] >> 16)
                       : QColor(230, 220, 210);
        int nPixels = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
            for (int x = rc.left(); x <= rc.right(); ++x)
                nPixels += image.pixelColor(x, y) == expected;
        EXPECT_GT(nPixels, 0) << i;
    }
}

// A first run on a machine without dial-up connections: Start says what to do instead of only
// beeping.
TEST_F(QordalDlg, FirstRunWithoutDialupConnectionsExplainsItself)
{
    WriteIni(CONFIG);
    // Rows 0 and 8's row 3 each need a connection. With none in either combo, Start must explain
    // instead of beeping, whichever target is missing.
    for (const unsigned nRows : {1u, 8u}) {
        SCOPED_TRACE(nRows);
        CScriptedServices::Current().Reset();
        auto pDlg = Open();
        ASSERT_EQ(pDlg->m_comboBezeq->count() + pDlg->m_comboIsp->count(), 0);
        CheckRows(*pDlg, nRows);
        Control<QPushButton>(*pDlg, IDOK)->click();
        const std::vector<CScriptedServices::Message> messages =
            CScriptedServices::Current().Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].strText, LoadString(IDS_NO_DIALUP_ENTRIES));
        EXPECT_NE(messages[0].strText.find("switch Auto dialup off"), std::string::npos);
        EXPECT_EQ(messages[0].nType, MB_ICONINFORMATION);
        EXPECT_TRUE(CScriptedServices::Current().Beeps().empty());
        // The focus moves to Auto dialup, the control the message tells the user to switch off.
        EXPECT_EQ(pDlg->focusWidget(), Control<QWidget>(*pDlg, IDC_CHECK_AUTODIAL));
        EXPECT_TRUE(Control<QPushButton>(*pDlg, IDOK)->isEnabled());
    }
}

namespace {

// Makes pDlg the active window, as a user's click would, so keys and shortcuts reach it.
void Activate(QWidget* pDlg)
{
    // Keys and shortcuts only reach an active window, so the keyboard tests wait here until the
    // window manager has made it active.
    pDlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pDlg));
}

// Sends Tab, or Shift+Tab, to whichever widget has the focus now, as a real key press would.
void PressTab(bool bBackward = false)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                    bBackward ? Qt::ShiftModifier : Qt::NoModifier);
}

// Runs the event loop until done() holds; false when it did not within a generous bound (a
// button's mnemonic clicks it after a short animation).
bool WaitUntil(const std::function<bool()>& done)
{
    // Polls up to ten seconds and returns done() once more at the end, so a condition met on the
    // last pass still counts.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

// Tab and Shift+Tab walk the template's order, round and round; the list is one stop, inside
// which the arrows move and Space checks.
TEST_F(QordalDlg, TabWalksTheTemplateOrderAndTheListIsOneStop)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    Activate(pDlg.get());
    const int aOrder[] = {
        IDC_TREE_ISP,       IDC_COMBO_BEZEQ, IDC_COMBO_ISP,     IDC_LIST_ACTIONS,  IDOK,
        IDC_CHECK_AUTODIAL, IDC_EDIT_PING,   IDC_BUTTON_UPDATE, IDC_BUTTON_HISTORY};
    const int nStops = static_cast<int>(std::size(aOrder));
    Control<QWidget>(*pDlg, aOrder[0])->setFocus(Qt::TabFocusReason);
    // Runs one press past the last stop; i % nStops makes that press expect the tree again, which
    // checks the wrap-around.
    for (int i = 1; i <= nStops; ++i) {
        PressTab();
        EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*pDlg, aOrder[i % nStops])) << i;
    }
    // Shift+Tab walks the same stops backwards, starting from the wrapped-around tree.
    for (int i = nStops - 1; i >= 0; --i) {
        PressTab(true);
        EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*pDlg, aOrder[i])) << i;
    }

    // Into the list from the combo before it: the first row is current.
    Control<QWidget>(*pDlg, IDC_COMBO_ISP)->setFocus(Qt::TabFocusReason);
    // Tabbing into the list makes row 0 current.
    PressTab();
    QTableWidget* pList = pDlg->m_listActions;
    ASSERT_EQ(QApplication::focusWidget(), pList);
    EXPECT_EQ(pList->currentRow(), 0);
    QTest::keyClick(pList, Qt::Key_Down);
    QTest::keyClick(pList, Qt::Key_Down);
    EXPECT_EQ(pList->currentRow(), 2);
    // Space unchecks row 2. Up moves to row 1, and two presses of Space leave it checked, as it
    // started.
    QTest::keyClick(pList, Qt::Key_Space);
    EXPECT_EQ(pList->item(2, 0)->checkState(), Qt::Unchecked);
    QTest::keyClick(pList, Qt::Key_Up);
    QTest::keyClick(pList, Qt::Key_Space);
    QTest::keyClick(pList, Qt::Key_Space);
    EXPECT_EQ(pList->currentRow(), 1);
    EXPECT_EQ(pList->item(1, 0)->checkState(), Qt::Checked);
    for (int i : {0, 3})
        EXPECT_EQ(pList->item(i, 0)->checkState(), Qt::Checked) << i;
    // One Tab leaves the list for Start, so the list is a single tab stop.
    PressTab();
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*pDlg, IDOK));
}

// Alt with a caption's underlined letter reaches its control.
TEST_F(QordalDlg, MnemonicsWithAlt)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    Activate(pDlg.get());
    pDlg->m_treeIsp->setFocus();
    struct Case
    {
        Qt::Key key;
        int nID;
    } cases[] = {
        {Qt::Key_B, IDC_COMBO_BEZEQ},
        {Qt::Key_I, IDC_COMBO_ISP},
        {Qt::Key_P, IDC_EDIT_PING},
    };
    for (const Case& c : cases) {
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*pDlg, c.nID)) << c.nID;
    }

    // Alt+A clicks Auto dialup: the combos follow it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    // The click a mnemonic makes comes after a short delay, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return !pDlg->m_comboBezeq->isEnabled(); }));
    EXPECT_FALSE(Control<QCheckBox>(*pDlg, IDC_CHECK_AUTODIAL)->isChecked());
    EXPECT_FALSE(pDlg->m_comboIsp->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*pDlg, IDC_CHECK_AUTODIAL));

    // Alt+U reaches Update now, Alt+S starts a run. The update itself is not this test's
    // business: only the click is counted.
    int nUpdateClicks = 0;
    auto* pUpdate = Control<QPushButton>(*pDlg, IDC_BUTTON_UPDATE);
    // Removes the window's own handlers from Update now, so Alt+U is only counted and starts no
    // real update.
    QObject::disconnect(pUpdate, &QPushButton::clicked, pDlg.get(), nullptr);
    QObject::connect(pUpdate, &QPushButton::clicked, [&] { ++nUpdateClicks; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return nUpdateClicks == 1; }));
    // With no rows checked, the run Alt+S starts ends at once with "No results".
    CheckRows(*pDlg, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return !CScriptedServices::Current().Messages().empty(); }));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No results"});
}

// The up-down arrows sit against the right end of the ping count's box, as its buddy.
TEST_F(QordalDlg, PingArrowsBesideTheirBox)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    const QRect rcEdit = Control<QLineEdit>(*pDlg, IDC_EDIT_PING)->geometry();
    const QRect rcSpin = Control<CUpDownCtrl>(*pDlg, IDC_SPIN_PING)->geometry();
    // QRect::right() is left() + width() - 1, so +1 puts the arrows directly against the box, with
    // no gap and no overlap.
    EXPECT_EQ(rcSpin.left(), rcEdit.right() + 1);
    EXPECT_EQ(rcSpin.top(), rcEdit.top());
    EXPECT_EQ(rcSpin.height(), rcEdit.height());
    EXPECT_GT(rcSpin.width(), 0);
}

// F1 and the context-menu key open the About box too.
TEST_F(QordalDlg, AboutBoxFromTheKeyboard)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    Activate(pDlg.get());
    Control<QWidget>(*pDlg, IDOK)->setFocus();

    QString strTitle;
    // F1 opens the box modally; the zero timer fires inside its loop, reads the title and closes
    // the box with Esc.
    QTimer::singleShot(0, [&] {
        QWidget* pBox = QApplication::activeModalWidget();
        ASSERT_NE(pBox, nullptr);
        strTitle = pBox->windowTitle();
        QTest::keyClick(pBox, Qt::Key_Escape);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(strTitle, "About Qordal");

    // The context-menu key (which the window system turns into a keyboard context-menu
    // event for the focus) opens the dialog's menu from the controls without a menu of their
    // own, and its entry opens the box.
    for (int nID : {IDOK, IDC_LIST_ACTIONS, IDC_TREE_ISP}) {
        SCOPED_TRACE(nID);
        strTitle.clear();
        QWidget* pFocus = Control<QWidget>(*pDlg, nID);
        pFocus->setFocus();
        // The outer zero timer fires while the menu is open; the inner one is set before Return
        // picks the only entry, so it fires inside the About box's loop.
        QTimer::singleShot(0, [&] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(pMenu, nullptr);
            QTimer::singleShot(0, [&] {
                QWidget* pBox = QApplication::activeModalWidget();
                ASSERT_NE(pBox, nullptr);
                strTitle = pBox->windowTitle();
                QTest::keyClick(pBox, Qt::Key_Escape);
            });
            QTest::keyClick(pMenu, Qt::Key_Down);
            QTest::keyClick(pMenu, Qt::Key_Return);
        });
        // A keyboard context-menu event is what the window system sends for the context-menu key,
        // delivered straight to the focused control.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                pFocus->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(pFocus, &event);
        EXPECT_EQ(strTitle, "About Qordal");
    }
    EXPECT_TRUE(pDlg->isVisible());
}

// Each state of a row is also an icon before its caption and the row's accessible
// description, so it does not depend on telling colours apart.
TEST_F(QordalDlg, RowStatesBeyondColour)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    QTableWidget* pList = pDlg->m_listActions;
    pList->clearSelection();
    // No current or selected item, so drawing and accessibility show the state alone.
    pList->setCurrentItem(nullptr);
    QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pList);
    ASSERT_NE(pAccessible, nullptr);
    ASSERT_NE(pAccessible->tableInterface(), nullptr);

    struct Case
    {
        DWORD nColor;
        const char* state;
    } cases[] = {
        {ROW_COLOR_RUNNING, "Running"},     {ROW_COLOR_SUCCEEDED, "Succeeded"},
        {ROW_COLOR_FAILED, "Failed"},       {ROW_COLOR_SKIPPED, "Skipped"},
        {ROW_COLOR_CANCELLED, "Cancelled"}, {0, ""},
    };
    std::vector<qint64> iconKeys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // SetRowColor sets the colour, the icon, the tooltip and the accessible description
        // together; colour 0 clears all of them.
        pDlg->SetRowColor(1, c.nColor);
        QAccessibleInterface* pCell = pAccessible->tableInterface()->cellAt(1, 0);
        ASSERT_NE(pCell, nullptr);
        EXPECT_EQ(pCell->text(QAccessible::Description).toStdString(), c.state);
        EXPECT_EQ(pList->item(1, 0)->toolTip().toStdString(), c.state);
        const QIcon icon = pList->item(1, 0)->icon();
        EXPECT_EQ(icon.isNull(), c.nColor == 0);
        if (!icon.isNull()) {
            EXPECT_FALSE(icon.pixmap(16, 16).isNull());
            iconKeys.push_back(icon.cacheKey());
        }
    }
    std::sort(iconKeys.begin(), iconKeys.end());
    // Sorted cache keys with no duplicates mean each of the five states has an icon of its own.
    EXPECT_EQ(std::unique(iconKeys.begin(), iconKeys.end()), iconKeys.end()) << "one icon each";

    // The icon comes before the caption: the caption's first pixel moves right by its width.
    const auto FirstTextColumn = [&](int nRow, const QColor& color) {
        const QImage image = pList->viewport()->grab().toImage();
        const QRect rc = pList->visualItemRect(pList->item(nRow, 0));
        for (int x = rc.left(); x <= rc.right(); ++x)
            for (int y = rc.top(); y <= rc.bottom(); ++y)
                if (image.pixelColor(x, y) == color)
                    return x;
        return -1;
    };
    const QColor red(255, 0, 0);
    // Writing Qt::UserRole directly sets only the colour, with no icon, to measure where the
    // caption starts without one.
    pList->item(1, 0)->setData(Qt::UserRole, ROW_COLOR_FAILED); // the colour alone
    const int nWithout = FirstTextColumn(1, red);
    pDlg->SetRowColor(1, ROW_COLOR_FAILED);
    const int nWith = FirstTextColumn(1, red);
    ASSERT_GE(nWithout, 0);
    // After SetRowColor the red caption starts at least 12 pixels further right, the room taken by
    // the icon.
    EXPECT_GE(nWith, nWithout + 12);
}

// The configuration file edited while the window is open is read again at Start, the selected
// section kept by its name; an unchanged file is not read again.
TEST_F(QordalDlg, StartReadsAnEditedConfigurationAgain)
{
    const struct
    {
        const char* name;
        std::optional<std::string> edited; // none: left as it was
        std::vector<std::string> sections;
        std::string selected;
        // Local's server value after Start; "?" means the lookup found nothing.
        const char* server; // Local's, after Start
    } cases[] = {
        {"unchanged", std::nullopt, {"Bezeq", "Local", "Other"}, "Server", "old"},
        {"edited",
         "[New]\n[Bezeq]\n[Local]\nServer=new\n",
         {"New", "Bezeq", "Local"},
         "Local",
         "new"},
        // Same size and, within the clock's step, the same time: still seen.
        {"same size",
         "[Bezeq]\n[Local]\nServer=NEW\n[Other]\n",
         {"Bezeq", "Local", "Other"},
         "Local",
         "NEW"},
        {"section gone", "[Bezeq]\n[Other]\n", {"Bezeq", "Other"}, "(none)", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni("[Bezeq]\n[Local]\nServer=old\n[Other]\n");
        // Auto dialup off and no rows checked, so Start does nothing but read the file again.
        Store("AutoDial", 0);
        Store("ISP", "Local");
        Store("List", 0);
        auto pDlg = Open();
        // A key of the section is selected, as a user clicks in the tree.
        pDlg->m_treeIsp->setCurrentItem(pDlg->m_treeIsp->topLevelItem(1)->child(0));
        if (c.edited)
            WriteIni(*c.edited);
        ASSERT_TRUE(RunToEnd(*pDlg));
        std::vector<std::string> sections;
        for (int i = 0; i < pDlg->m_treeIsp->topLevelItemCount(); ++i)
            sections.push_back(pDlg->m_treeIsp->topLevelItem(i)->text(0).toStdString());
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(SelectedSection(*pDlg), c.selected);
        std::string strServer = "?";
        // The return value is ignored on purpose: when nothing is found strServer keeps "?", which
        // the case expects.
        pDlg->FindIspValue("Local", ISP_KEY_SERVER, strServer);
        EXPECT_EQ(strServer, c.server);
    }
}

// Each row's last result beside it, and the History window on the database beside the log.
TEST_F(QordalDlg, LastResultsAndTheHistoryWindow)
{
    WriteIni(CONFIG);
    auto pDlg = Open();
    // SetRowResult writes column 1, the "Last result" column, and leaves the other rows' results
    // empty.
    pDlg->SetRowResult(0, "21 ms");
    pDlg->SetRowResult(1, "94.3 Mbit/s");
    EXPECT_EQ(pDlg->m_listActions->item(0, 1)->text(), "21 ms");
    EXPECT_EQ(pDlg->m_listActions->item(1, 1)->text(), "94.3 Mbit/s");
    EXPECT_EQ(pDlg->m_listActions->item(2, 1)->text(), "");
    // The result cell carries no check box of its own.
    EXPECT_FALSE(pDlg->m_listActions->item(1, 1)->flags() & Qt::ItemIsUserCheckable);

    std::string strError;
    CRunReport report;
    // A run recorded a minute ago in the database beside the program, with no measurements, for
    // the History window to load.
    report.started = QDateTime::currentDateTime().addSecs(-60);
    report.finished = report.started.addSecs(10);
    ASSERT_TRUE(RecordRun(m_strProgram + ".db", report, ERunOrigin::Window, strError)) << strError;
    auto* pHistory = Control<QPushButton>(*pDlg, IDC_BUTTON_HISTORY);
    pHistory->click();
    auto* pWnd = pDlg->findChild<CHistoryWnd*>();
    ASSERT_NE(pWnd, nullptr);
    EXPECT_TRUE(pWnd->isVisible());
    EXPECT_EQ(pWnd->windowTitle(), "Qordal History");
    // The History window loads in the background, so the test waits until it has shown at least
    // one load.
    EXPECT_TRUE(WaitUntil([&] { return pWnd->LoadsShown() > 0; }));
    EXPECT_TRUE(pWnd->Points().empty()); // a run without measurements
    // Once: a second click raises the same window.
    pHistory->click();
    // A second click raises the existing window; there is still only one CHistoryWnd child.
    EXPECT_EQ(pDlg->findChildren<CHistoryWnd*>().size(), 1);
}
