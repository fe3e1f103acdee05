#include "gui/mainwnd/QordalDlg.h"

#include "core/config/IspConfig.h"
#include "core/config/Settings.h"
#include "core/history/History.h"
#include "core/measure/DialUp.h"
#include "core/measure/PingMeasurement.h"
#include "core/platform/Process.h"
#include "core/platform/UserServices.h"
#include "core/platform/Waiter.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/text/AsciiText.h"
#include "core/update/RestartProtocol.h"
#include "core/update/UpdateSource.h"
#include "gui/history/HistoryWnd.h"
#include "gui/mainwnd/ActionsDelegate.h"
#include "gui/mainwnd/UpDownCtrl.h"
#include "gui/mainwnd/UpdateWorker.h"
#include "gui/mainwnd/WindowRun.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/DialogTemplate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTreeWidget>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr unsigned SC_CLOSE = 0xF060;

// The validation messages of the data exchange.
const char* const PARSE_INT_MESSAGE = "Please enter an integer.";
const char* const PARSE_INT_RANGE_MESSAGE = "Please enter an integer between %1 and %2.";

// The edit box's text as an int, as the data exchange reads it: optional blanks and sign, then
// digits, nothing else; false for anything else or a number an int cannot hold.
bool ParseInt(const std::string& strText, int& nValue)
{
    const std::string str = TrimRight(TrimLeft(strText));
    if (str.empty())
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long long n = std::strtoll(str.c_str(), &pEnd, 10);
    if (*pEnd != '\0' || errno != 0 || n < INT_MIN || n > INT_MAX)
        return false;
    nValue = static_cast<int>(n);
    return true;
}

QTreeWidgetItem* NewTreeItem(const QString& strText, int nData)
{
    auto* pItem = new QTreeWidgetItem;
    pItem->setText(0, strText);
    pItem->setData(0, TREE_DATA_ROLE, nData);
    return pItem;
}

// The bytes are kept apart only when the shown text does not give them back (bytes that are
// not UTF-8): a file of many short entries then costs a few hundred bytes per item, not more.
QTreeWidgetItem* NewTreeItem(const std::string& strText, int nData)
{
    const QByteArray raw(strText.data(), static_cast<qsizetype>(strText.size()));
    const QString strShown = QString::fromUtf8(raw);
    QTreeWidgetItem* pItem = NewTreeItem(strShown, nData);
    if (strShown.toUtf8() != raw)
        pItem->setData(0, TREE_RAW_TEXT_ROLE, raw);
    return pItem;
}

} // namespace

std::string RawText(const QTreeWidgetItem* pItem)
{
    const QVariant raw = pItem->data(0, TREE_RAW_TEXT_ROLE);
    return (raw.isValid() ? raw.toByteArray() : pItem->text(0).toUtf8()).toStdString();
}

CQordalDlg::CQordalDlg(const std::string& strProgramPath, QWidget* pParent)
    : QDialog(pParent), m_paths(PathsOfProgram(strProgramPath)), m_strProgramPath(strProgramPath)
{
    CreateControls();
    m_bAutoDial = CSettings::GetProfileInt("AutoDial", 1) != 0;
    m_nPingCount = CSettings::GetProfileInt("Ping", 3);
}

// A run still under way is cancelled, and its worker waited for.
CQordalDlg::~CQordalDlg() = default;

void CQordalDlg::CreateControls()
{
    setWindowTitle(QStringLiteral("Qordal"));
    setWindowIcon(QIcon(QStringLiteral(":/qordal.svg")));
    auto* pTemplate = new CDialogTemplate(this, 320, 200);

    // In tab order.
    PlaceTargets(*pTemplate);
    PlaceActionsList(*pTemplate);
    PlaceRunChoices(*pTemplate);
    PlaceFrames(*pTemplate);

    m_pUpdateNow = new QPushButton(QStringLiteral("&Update now"));
    pTemplate->Place(m_pUpdateNow, IDC_BUTTON_UPDATE, 213, 89, 52, 16);
    m_pHistory = new QPushButton(QStringLiteral("&History"));
    pTemplate->Place(m_pHistory, IDC_BUTTON_HISTORY, 268, 89, 40, 16);

    pTemplate->Fit();

    QWidget* const apTabOrder[] = {m_treeIsp,   m_comboBezeq, m_comboIsp,   m_listActions, m_pStart,
                                   m_pAutoDial, m_pPingCount, m_pUpdateNow, m_pHistory};
    for (size_t i = 1; i < std::size(apTabOrder); ++i)
        setTabOrder(apTabOrder[i - 1], apTabOrder[i]);

    connect(m_pStart, &QPushButton::clicked, this, &CQordalDlg::OnStartClicked);
    connect(m_pAutoDial, &QCheckBox::clicked, this, &CQordalDlg::OnAutoDialClicked);
    connect(m_pUpdateNow, &QPushButton::clicked, this, &CQordalDlg::OnUpdateNow);
    connect(m_pHistory, &QPushButton::clicked, this, &CQordalDlg::OnHistory);
    CreateAboutAction();
}

// The ISP tree and the two connection lists.
void CQordalDlg::PlaceTargets(CDialogTemplate& dlgTemplate)
{
    m_treeIsp = new QTreeWidget;
    dlgTemplate.Place(m_treeIsp, IDC_TREE_ISP, 14, 21, 180, 51);
    m_treeIsp->setHeaderHidden(true);
    m_treeIsp->setRootIsDecorated(true);
    m_treeIsp->setSelectionMode(QAbstractItemView::SingleSelection);

    m_comboBezeq = new QComboBox;
    dlgTemplate.Place(m_comboBezeq, IDC_COMBO_BEZEQ, 43, 80, 151, 12);
    m_comboIsp = new QComboBox;
    dlgTemplate.Place(m_comboIsp, IDC_COMBO_ISP, 43, 98, 151, 12);
}

void CQordalDlg::PlaceActionsList(CDialogTemplate& dlgTemplate)
{
    // The actions, and each one's last result.
    m_listActions = new QTableWidget(0, 2);
    dlgTemplate.Place(m_listActions, IDC_LIST_ACTIONS, 7, 130, 306, 63);
    m_listActions->verticalHeader()->hide();
    // Rows of a line each, with room for the state icon, so all four fit.
    m_listActions->verticalHeader()->setMinimumSectionSize(1);
    const int nIconSize = m_listActions->style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_listActions->verticalHeader()->setDefaultSectionSize(
        std::max(m_listActions->fontMetrics().height(), nIconSize) + 4);
    m_listActions->horizontalHeader()->setSectionsClickable(false);
    m_listActions->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_listActions->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_listActions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listActions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One tab stop: the arrows move between the rows, Space checks the current one.
    m_listActions->setTabKeyNavigation(false);
    m_listActions->setItemDelegate(new CActionsDelegate(m_listActions));
}

// Start, Auto dialup and the ping count with its arrows.
void CQordalDlg::PlaceRunChoices(CDialogTemplate& dlgTemplate)
{
    m_pStart = new QPushButton(QStringLiteral("&Start"));
    dlgTemplate.Place(m_pStart, IDOK, 263, 7, 50, 16);
    m_pStart->setDefault(true);

    m_pAutoDial = new QCheckBox(QStringLiteral("&Auto dialup"));
    dlgTemplate.Place(m_pAutoDial, IDC_CHECK_AUTODIAL, 215, 42, 52, 10);

    m_pPingCount = new QLineEdit;
    dlgTemplate.Place(m_pPingCount, IDC_EDIT_PING, 235, 59, 39, 12);
    dlgTemplate.ReserveText(m_pPingCount, QString::number(PING_COUNT_MAX));
    m_pPingCount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));

    // The arrows sit at the right end of the edit box, as its buddy.
    m_pPingSpin = new CUpDownCtrl;
    dlgTemplate.Place(m_pPingSpin, IDC_SPIN_PING, 280, 59, 14, 13);
    dlgTemplate.AttachRight(m_pPingSpin, m_pPingCount);
    m_pPingSpin->SetBuddy(m_pPingCount);
}

// The group frames and the labels that name the controls.
void CQordalDlg::PlaceFrames(CDialogTemplate& dlgTemplate)
{
    auto* pConnection = new QGroupBox(QStringLiteral("Connection"));
    dlgTemplate.Place(pConnection, -1, 7, 6, 195, 111);
    auto* pBezeqLabel = new QLabel(QStringLiteral("&Bezeq:"));
    dlgTemplate.Place(pBezeqLabel, -1, 14, 81, 24, 10);
    pBezeqLabel->setBuddy(m_comboBezeq);
    auto* pIspLabel = new QLabel(QStringLiteral("&ISP:"));
    dlgTemplate.Place(pIspLabel, -1, 14, 99, 24, 10);
    pIspLabel->setBuddy(m_comboIsp);
    auto* pProperties = new QGroupBox(QStringLiteral("Properties"));
    dlgTemplate.Place(pProperties, -1, 208, 29, 105, 88);
    auto* pPingLabel = new QLabel(QStringLiteral("&Ping:"));
    dlgTemplate.Place(pPingLabel, -1, 215, 60, 18, 8);
    pPingLabel->setBuddy(m_pPingCount);
    // The frames lie behind the controls they surround and take no clicks from them.
    for (QWidget* pFrame :
         {static_cast<QWidget*>(pConnection), static_cast<QWidget*>(pProperties)}) {
        pFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
        pFrame->lower();
    }
}

void CQordalDlg::CreateAboutAction()
{
    // Window managers own the window menu here, so the About entry lives on the dialog's own,
    // which the context-menu key opens too; F1 opens the box at once.
    const std::string strAbout = LoadString(IDS_ABOUTBOX);
    if (!strAbout.empty()) {
        m_pAbout = new QAction(QString::fromStdString(strAbout), this);
        m_pAbout->setShortcut(QKeySequence(Qt::Key_F1));
        connect(m_pAbout, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
        addAction(m_pAbout);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

int CQordalDlg::DoModal()
{
    return exec();
}

void CQordalDlg::setVisible(bool bVisible)
{
    // The dialog is set up once, before it first shows.
    if (bVisible && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(bVisible);
}

void CQordalDlg::OnInitDialog()
{
    UpdateData(false);

    m_listActions->setHorizontalHeaderLabels(
        {QStringLiteral("Actions"), QStringLiteral("Last result")});
    for (int nColumn : {0, 1})
        m_listActions->horizontalHeaderItem(nColumn)->setTextAlignment(Qt::AlignLeft |
                                                                       Qt::AlignVCenter);
    const int nMask = CSettings::GetProfileInt("List", 15);
    for (int i = 0; i < ACTION_COUNT; ++i) {
        const int nRow = m_listActions->rowCount();
        m_listActions->insertRow(nRow);
        auto* pItem = new QTableWidgetItem(QString::fromUtf8(g_apszNames[i]));
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        pItem->setData(ROW_COLOR_ROLE, 0u);
        pItem->setCheckState((nMask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
        m_listActions->setItem(nRow, 0, pItem);
        auto* pResult = new QTableWidgetItem;
        pResult->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_listActions->setItem(nRow, 1, pResult);
    }

    m_pPingSpin->SetRange(PING_COUNT_MIN, PING_COUNT_MAX);

    // The phone book: NetworkManager's dial-up connections, in both lists, in the lists' sorted
    // order (so the remembered indexes select in it). Nothing is painted yet, so the few calls
    // this takes may simply block.
    {
        CSleepWaiter waiter;
        CNmDialUpControl control(waiter);
        for (const std::string& strEntry : CDialUp(control, waiter).SortedEntries()) {
            const QString strText = QString::fromStdString(strEntry);
            m_comboBezeq->addItem(strText);
            m_comboIsp->addItem(strText);
        }
    }
    // A combo selects its first item by itself when one is added: no choice is made but the
    // remembered one.
    m_comboBezeq->setCurrentIndex(-1);
    m_comboIsp->setCurrentIndex(-1);

    const int nBezeq = CSettings::GetProfileInt("CBezeq", -1);
    if (nBezeq >= 0 && nBezeq < m_comboBezeq->count())
        m_comboBezeq->setCurrentIndex(nBezeq);
    const int nIsp = CSettings::GetProfileInt("CISP", -1);
    if (nIsp >= 0 && nIsp < m_comboIsp->count())
        m_comboIsp->setCurrentIndex(nIsp);

    EnableCombos();

    // The package manager owns an installed program's files and updates them itself.
    m_bUpdateServer = !m_paths.bInstalled && CUpdateSource().HasServer();
    if (m_paths.bInstalled)
        m_pUpdateNow->setToolTip(QString::fromStdString(LoadString(IDS_UPDATE_PACKAGED)));
    else if (!m_bUpdateServer)
        m_pUpdateNow->setToolTip(QString::fromStdString(LoadString(IDS_UPDATE_NO_SERVER)));
    EnableUpdateNow();

    LoadConfiguration();
}

bool CQordalDlg::UpdateData(bool bSaveAndValidate)
{
    if (!bSaveAndValidate) {
        m_pAutoDial->setChecked(m_bAutoDial);
        m_pPingCount->setText(QString::number(m_nPingCount));
        return true;
    }
    m_bAutoDial = m_pAutoDial->isChecked();
    int nValue = 0;
    std::string strMessage;
    if (!ParseInt(m_pPingCount->text().toStdString(), nValue)) {
        strMessage = PARSE_INT_MESSAGE;
    } else {
        // A number is kept even when the range check then refuses it.
        m_nPingCount = nValue;
        if (nValue < PING_COUNT_MIN || nValue > PING_COUNT_MAX)
            strMessage = FormatInserts(PARSE_INT_RANGE_MESSAGE, std::to_string(PING_COUNT_MIN),
                                       std::to_string(PING_COUNT_MAX));
    }
    if (strMessage.empty())
        return true;
    UserServices().MessageBox(this, strMessage, MB_ICONEXCLAMATION);
    m_pPingCount->setFocus();
    m_pPingCount->selectAll();
    return false;
}

namespace {

// What tells a changed file from the one read: its size, its times to the nanosecond and its
// inode (an editor that saves by renaming keeps the size and may keep the time); empty when
// there is no file.
std::string FileStamp(const std::string& strPath)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec) + ' ' + std::to_string(st.st_ctim.tv_sec) + '.' +
           std::to_string(st.st_ctim.tv_nsec) + ' ' + std::to_string(st.st_dev) + ':' +
           std::to_string(st.st_ino);
}

} // namespace

void CQordalDlg::LoadConfiguration()
{
    m_strBasePath = m_paths.strBasePath;
    const std::string strPath = m_paths.strConfig;
    m_config = CIspConfig();
    // Taken before the read: a change made while it reads shows at the next Start.
    m_strConfigStamp = FileStamp(strPath);
    switch (m_config.LoadFile(strPath)) {
    case CIspConfig::ELoad::Loaded:
        break;
    case CIspConfig::ELoad::CannotRead:
        m_config = CIspConfig();
        UserServices().MessageBox(this, LoadString(IDS_CONFIG_ERROR), MB_ICONSTOP);
        return;
    case CIspConfig::ELoad::TooLarge:
        UserServices().MessageBox(
            this,
            FormatString2(IDS_CONFIG_TOO_LARGE, strPath,
                          std::to_string(CIspConfig::kMaxFileSize >> 20) + " MB"),
            MB_ICONSTOP);
        return;
    }
    FillTree(m_config);
    SelectRememberedIsp();
}

void CQordalDlg::FillTree(const CIspConfig& config)
{
    // One shared text per key name rather than a copy in every key item.
    QString astrKeyNames[ISP_KEY_COUNT];
    for (int nKey = 0; nKey < ISP_KEY_COUNT; ++nKey)
        astrKeyNames[nKey] = QString::fromUtf8(CIspConfig::KeyName(nKey));
    QList<QTreeWidgetItem*> sections;
    sections.reserve(static_cast<qsizetype>(config.m_sections.size()));
    for (const CIspConfig::Section& section : config.m_sections) {
        QTreeWidgetItem* pSection = NewTreeItem(section.strName, 0);
        for (const CIspConfig::Entry& entry : section.entries) {
            QTreeWidgetItem* pKey = NewTreeItem(astrKeyNames[entry.nKey], entry.nKey);
            pKey->addChild(NewTreeItem(entry.strValue, entry.nKey));
            pSection->addChild(pKey);
        }
        sections.append(pSection);
    }
    m_treeIsp->addTopLevelItems(sections);
}

void CQordalDlg::ReloadChangedConfiguration()
{
    if (FileStamp(m_paths.strConfig) == m_strConfigStamp)
        return;
    std::string strSelected;
    const bool bSelected = SectionNameOf(m_treeIsp->currentItem(), strSelected);
    m_treeIsp->clear();
    LoadConfiguration();
    if (!bSelected)
        return;
    for (int i = 0; i < m_treeIsp->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pItem = m_treeIsp->topLevelItem(i);
        if (RawText(pItem) == strSelected) {
            m_treeIsp->setCurrentItem(pItem);
            return;
        }
    }
    // The section is gone: nothing is selected, so its rows fail rather than measure another.
    m_treeIsp->setCurrentItem(nullptr);
}

void CQordalDlg::SelectRememberedIsp()
{
    const std::string strName = CSettings::GetProfileString("ISP", "Bezeq");
    for (int i = 0; i < m_treeIsp->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pItem = m_treeIsp->topLevelItem(i);
        if (RawText(pItem) == strName) {
            m_treeIsp->setCurrentItem(pItem);
            return;
        }
    }
}

QTreeWidgetItem* CQordalDlg::GetSectionItem(QTreeWidgetItem* hItem) const
{
    if (!hItem)
        return nullptr;
    while (QTreeWidgetItem* pParent = hItem->parent())
        hItem = pParent;
    return hItem;
}

bool CQordalDlg::SectionNameOf(QTreeWidgetItem* hItem, std::string& strName) const
{
    const QTreeWidgetItem* pSection = GetSectionItem(hItem);
    if (!pSection)
        return false;
    strName = RawText(pSection);
    return true;
}

bool CQordalDlg::FindIspValue(const std::string& strSection, int nKey, std::string& strValue) const
{
    return m_config.FindIspValue(strSection, nKey, strValue);
}

bool CQordalDlg::IsRowChecked(int nRow) const
{
    const QTableWidgetItem* pItem = m_listActions->item(nRow, 0);
    return pItem && pItem->checkState() == Qt::Checked;
}

void CQordalDlg::SetRowColor(int nRow, DWORD nColor)
{
    if (QTableWidgetItem* pItem = m_listActions->item(nRow, 0)) {
        pItem->setData(ROW_COLOR_ROLE, nColor);
        // A colour tells nothing to a colour-blind user or a screen reader: the state is also an
        // icon before the caption, the row's tool tip and its accessible description.
        const QString strState = RowStateName(nColor);
        pItem->setIcon(RowStateIcon(nColor));
        pItem->setToolTip(strState);
        pItem->setData(Qt::AccessibleDescriptionRole, strState);
    }
    m_listActions->viewport()->update();
}

void CQordalDlg::SetRowResult(int nRow, const std::string& strResult)
{
    if (QTableWidgetItem* pItem = m_listActions->item(nRow, 1))
        pItem->setText(QString::fromStdString(strResult));
}

void CQordalDlg::OnHistory()
{
    if (!m_pHistoryWnd) {
        m_pHistoryWnd = new CHistoryWnd(HistoryPathForLog(m_paths.strLog), this);
        m_pHistoryWnd->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pHistoryWnd->show();
    m_pHistoryWnd->raise();
    m_pHistoryWnd->activateWindow();
}

void CQordalDlg::EnableCombos()
{
    m_comboBezeq->setEnabled(m_bAutoDial);
    m_comboIsp->setEnabled(m_bAutoDial);
}

void CQordalDlg::SetRunning(bool bRunning)
{
    m_bRunning = bRunning;
    // The rows stay enabled, so their states stay readable; only their check boxes lock.
    for (int i = 0; i < m_listActions->rowCount(); ++i) {
        QTableWidgetItem* pItem = m_listActions->item(i, 0);
        pItem->setFlags(bRunning ? pItem->flags() & ~Qt::ItemIsUserCheckable
                                 : pItem->flags() | Qt::ItemIsUserCheckable);
    }
    m_treeIsp->setEnabled(!bRunning);
    m_pAutoDial->setEnabled(!bRunning);
    m_pPingCount->setEnabled(!bRunning);
    m_pPingSpin->setEnabled(!bRunning);
    if (bRunning) {
        m_comboBezeq->setEnabled(false);
        m_comboIsp->setEnabled(false);
    } else {
        EnableCombos();
    }
    // The About box would open inside a wait that swallows its input, or run the next step
    // inside its own loop.
    if (m_pAbout)
        m_pAbout->setEnabled(!bRunning);
    setContextMenuPolicy(bRunning || !m_pAbout ? Qt::NoContextMenu : Qt::ActionsContextMenu);
}

void CQordalDlg::EnableUpdateNow()
{
    m_pUpdateNow->setEnabled(m_bUpdateServer && !m_bUpdating && !m_bRunning);
}

void CQordalDlg::OnStartClicked()
{
    // A count the range check refused would run no echo request, or a thousand of them: the
    // run waits until the count is right.
    if (!UpdateData(true))
        return;
    ReloadChangedConfiguration();
    m_strResults.clear();
    if (m_bAutoDial) {
        if ((IsRowChecked(0) || IsRowChecked(1)) && !HasDialEntry(m_comboBezeq))
            return;
        if ((IsRowChecked(2) || IsRowChecked(3)) && !HasDialEntry(m_comboIsp))
            return;
    }
    m_pStart->setEnabled(false);
    m_pUpdateNow->setEnabled(false);
    SetRunning(true);
    m_pRun = std::make_unique<CWindowRun>(*this, MakeRunPlan(), m_pPinger, m_nDialTimeout);
}

CRunPlan CQordalDlg::MakeRunPlan() const
{
    CRunPlan plan;
    plan.config = m_config;
    for (int i = 0; i < ACTION_COUNT; ++i)
        if (IsRowChecked(i))
            plan.nRows |= 1u << i;
    // Without a selected section the ISP's rows fail, measuring nothing.
    SectionNameOf(m_treeIsp->currentItem(), plan.strIspSection);
    plan.nPingCount = m_nPingCount;
    plan.nPingTimeoutMs = m_nPingTimeout;
    plan.bDial = m_bAutoDial;
    plan.strBezeqEntry = m_comboBezeq->currentText().toStdString();
    plan.strIspEntry = m_comboIsp->currentText().toStdString();
    plan.strTempPath = m_paths.strTemp;
    plan.strLogPath = m_paths.strLog;
    plan.strHistoryPath = HistoryPathForLog(plan.strLogPath);
    return plan;
}

void CQordalDlg::OnRunEnded(const CRunReport& report, const std::string& strHistoryError)
{
    m_pRun.reset();
    m_strResults = report.strResults;
    m_strHistoryError = strHistoryError;
    FinishRun();
}

bool CQordalDlg::HasDialEntry(QComboBox* pCombo)
{
    if (pCombo->currentIndex() >= 0)
        return true;
    if (pCombo->count() == 0) {
        // Nothing to choose from (a first run on a machine without dial-up connections): a beep
        // would not tell the user what to do.
        UserServices().MessageBox(this, LoadString(IDS_NO_DIALUP_ENTRIES), MB_ICONINFORMATION);
        m_pAutoDial->setFocus();
    } else {
        UserServices().MessageBeep(MB_ICONHAND);
        pCombo->setFocus();
    }
    return false;
}

void CQordalDlg::OnAutoDialClicked()
{
    UpdateData(true);
    EnableCombos();
}

void CQordalDlg::OnCloseClicked()
{
    UpdateData(true);
    CSettings::WriteProfileInt("AutoDial", m_bAutoDial ? 1 : 0);
    CSettings::WriteProfileInt("CBezeq", m_comboBezeq->currentIndex());
    CSettings::WriteProfileInt("CISP", m_comboIsp->currentIndex());
    CSettings::WriteProfileInt("Ping", m_nPingCount);
    int nMask = 0;
    for (int i = 0; i < m_listActions->rowCount(); ++i)
        if (IsRowChecked(i))
            nMask += 1 << i;
    CSettings::WriteProfileInt("List", nMask);
    if (QTreeWidgetItem* pSection = GetSectionItem(m_treeIsp->currentItem()))
        CSettings::WriteProfileString("ISP", RawText(pSection));
    OnCancel();
}

void CQordalDlg::OnUpdateNow()
{
    if (m_bUpdating || !m_bUpdateServer)
        return;
    m_bUpdating = true;
    m_pUpdateNow->setEnabled(false);
    // The downloads show windows, so they run on this thread, once this handler has returned;
    // the update posts WM_UPDATE_DONE when it is over.
    QMetaObject::invokeMethod(
        this, [this] { UpdateWorker(this); }, Qt::QueuedConnection);
}

LRESULT CQordalDlg::OnUpdateDone(WPARAM wParam, LPARAM)
{
    m_bUpdating = false;
    EnableUpdateNow();
    if (wParam == 0)
        return 1;
    // Start stays usable during an update: a run under way ends first, logged.
    if (m_bRunning)
        m_bRestartAfterRun = true;
    else
        RestartIntoUpdate();
    return 1;
}

void CQordalDlg::RestartIntoUpdate()
{
    // The settings are not saved on this way out.
    if (LaunchUpdatedProgram(this))
        OnCancel();
}

void CQordalDlg::OnSysCommand(unsigned nID)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    } else if ((nID & 0xFFF0) == SC_CLOSE) {
        if (m_bUpdating)
            return;
        // The measurement under way ends at once, then the run, then the window.
        if (m_bRunning) {
            m_bCloseAfterRun = true;
            if (m_pRun)
                m_pRun->Cancel();
        } else
            OnCloseClicked();
    }
}

void CQordalDlg::OnCancel()
{
    done(IDCANCEL);
}

bool CQordalDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == static_cast<QEvent::Type>(WM_UPDATE_DONE)) {
        const auto* pMessage = static_cast<CWindowMessage*>(pEvent);
        OnUpdateDone(pMessage->m_wParam, pMessage->m_lParam);
        return true;
    }
    return QDialog::event(pEvent);
}

void CQordalDlg::closeEvent(QCloseEvent* pEvent)
{
    // The close box: ignored while an update runs, otherwise Close.
    pEvent->ignore();
    OnSysCommand(SC_CLOSE);
}

// Esc: as the close box.
void CQordalDlg::reject()
{
    OnSysCommand(SC_CLOSE);
}
