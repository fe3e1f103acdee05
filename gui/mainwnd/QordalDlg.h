#pragma once

#include "core/config/IspConfig.h"
#include "core/config/Paths.h"
#include "core/platform/NmDialUpControl.h"
#include "core/platform/Types.h"
#include "core/platform/WindowMessage.h"

#include <QDialog>
#include <memory>
#include <QPointer>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class CDialogTemplate;
class CHistoryWnd;
class CUpDownCtrl;
class CWindowRun;
class IPinger;
struct CRunPlan;
struct CRunReport;

// Text colours of the action rows during a run, as 0x00BBGGRR values.
constexpr DWORD ROW_COLOR_RUNNING = 0x00FF6464;
constexpr DWORD ROW_COLOR_SKIPPED = 0x00808080;
constexpr DWORD ROW_COLOR_SUCCEEDED = 0x0000FF00;
constexpr DWORD ROW_COLOR_FAILED = 0x000000FF;
constexpr DWORD ROW_COLOR_CANCELLED = 0x000080FF;

// Item data roles of the configuration tree: the key index (0 for a section), and the item's
// text as the bytes the file held, kept only where the shown text does not give them back.
constexpr int TREE_DATA_ROLE = Qt::UserRole;
constexpr int TREE_RAW_TEXT_ROLE = Qt::UserRole + 1;

// A tree item's text as the bytes the file held, which lookups and result lines use.
std::string RawText(const QTreeWidgetItem* pItem);

constexpr int ACTION_COUNT = 4;

// The main window: which measurements to run, against which targets. Start makes the run's plan
// of them; the run goes on a worker thread (CWindowRun), and its end adds the results to the log.
class CQordalDlg : public QDialog
{
    Q_OBJECT
public:
    // strProgramPath: the running program's path, from which the companion files are named.
    explicit CQordalDlg(const std::string& strProgramPath, QWidget* pParent = nullptr);
    ~CQordalDlg() override;

    // Runs the dialog modally; IDCANCEL when it was closed.
    int DoModal();

    // Control values <-> members; false (with a message and the focus on the control) when a
    // value read back does not validate.
    bool UpdateData(bool bSaveAndValidate = true);

    // Handlers.
    void OnStartClicked();
    void OnAutoDialClicked();
    void OnCloseClicked();
    void OnUpdateNow();
    // Opens the History window on the database beside the log, or raises the one open.
    void OnHistory();
    // The end of a self-update: wParam 1 when the new program is ready for the restart.
    LRESULT OnUpdateDone(WPARAM wParam, LPARAM lParam);
    void OnSysCommand(unsigned nID);
    // Ends the dialog with IDCANCEL without saving anything.
    void OnCancel();

    // The test run: its end, with what it measured.
    // The run is over: its report, and why it is not in the history (empty when it is).
    void OnRunEnded(const CRunReport& report, const std::string& strHistoryError);
    QTreeWidgetItem* GetSectionItem(QTreeWidgetItem* hItem) const;
    // Whether the user closed the window during the run, which then ends and closes it.
    bool IsClosingAfterRun() const { return m_bCloseAfterRun; }
    // Colours a row by its state in the run (ROW_COLOR_...; 0: not run), and marks the state
    // in ways that need no colour.
    void SetRowColor(int nRow, DWORD nColor);
    // The row's last result in its second column ("21 ms", "94.3 Mbit/s", "Error", ...).
    void SetRowResult(int nRow, const std::string& strResult);
    // Whether a run is under way: its choices are locked and the About box is out of reach.
    bool IsRunning() const { return m_bRunning; }

    // The value of key nKey (ISP_KEY_...) in the first section named strSection (letter case
    // ignored) that has it; false, with strValue unchanged, when none has. The configuration
    // read at start answers; the tree shows it.
    bool FindIspValue(const std::string& strSection, int nKey, std::string& strValue) const;

    // The running program's path, as the dialog was given it.
    const std::string& ProgramPath() const { return m_strProgramPath; }

    QTableWidget* m_listActions;
    QTreeWidget* m_treeIsp;
    std::string m_strBasePath;
    // Where the configuration, the log and the download's file are: beside the program, or per
    // user when it is installed.
    CPaths m_paths;
    QComboBox* m_comboBezeq;
    QComboBox* m_comboIsp;
    // The results of the last run, as its log block gives them.
    std::string m_strResults;
    std::string m_strHistoryError;
    bool m_bUpdating = false;
    bool m_bAutoDial;
    int m_nPingCount;
    // How long one echo request waits for its reply.
    DWORD m_nPingTimeout = 5000;
    // What sends the echo requests, on the run's thread; null: the ICMP sockets of this machine.
    IPinger* m_pPinger = nullptr;
    // How long a dial may take until its line is up.
    DWORD m_nDialTimeout = CNmDialUpControl::DIAL_TIMEOUT;

protected:
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

public:
    void setVisible(bool bVisible) override;

private:
    void CreateControls();
    void PlaceTargets(CDialogTemplate& dlgTemplate);
    void PlaceActionsList(CDialogTemplate& dlgTemplate);
    void PlaceRunChoices(CDialogTemplate& dlgTemplate);
    void PlaceFrames(CDialogTemplate& dlgTemplate);
    // The About box's entry on the window's own menu, and F1.
    void CreateAboutAction();
    // The plan of a run of the rows checked, over the targets and choices shown.
    CRunPlan MakeRunPlan() const;
    void FinishRun();
    void OnInitDialog();
    void LoadConfiguration();
    // Reads the configuration again when its file changed since it was read, keeping the
    // selected section by its name.
    void ReloadChangedConfiguration();
    void FillTree(const CIspConfig& config);
    void SelectRememberedIsp();
    // The raw text of the section hItem belongs to; false when hItem is null.
    bool SectionNameOf(QTreeWidgetItem* hItem, std::string& strName) const;
    bool IsRowChecked(int nRow) const;
    void EnableCombos();
    // Locks or unlocks the run's choices (rows, targets, Auto dialup, count) and the About box.
    void SetRunning(bool bRunning);
    // Whether pCombo has a dial-up connection chosen; if not, tells the user (a beep and the
    // focus on the combo, or a message when there is nothing to choose) and returns false.
    bool HasDialEntry(QComboBox* pCombo);
    // Update now is enabled only when there is an update server to update from, the program is
    // not one the package manager installed, and neither an update nor a run is under way.
    void EnableUpdateNow();
    // Launches the restart into the downloaded program and ends the dialog.
    void RestartIntoUpdate();

    std::string m_strProgramPath;
    CIspConfig m_config;
    bool m_bInitialised = false;
    QPushButton* m_pStart;
    QCheckBox* m_pAutoDial;
    QLineEdit* m_pPingCount;
    CUpDownCtrl* m_pPingSpin;
    QPushButton* m_pUpdateNow;
    QPushButton* m_pHistory;
    QPointer<CHistoryWnd> m_pHistoryWnd;
    bool m_bUpdateServer = false;
    QAction* m_pAbout = nullptr;
    bool m_bRunning = false;
    // Set when the user closed the window during a run: the measurement under way is cancelled,
    // the run ends, and then the window closes.
    bool m_bCloseAfterRun = false;
    // The run under way; null: none.
    std::unique_ptr<CWindowRun> m_pRun;
    // Set when an update became ready during a run: the restart waits for the run's end.
    bool m_bRestartAfterRun = false;
    // What the configuration file was when it was read (size, times, inode), to see a change.
    std::string m_strConfigStamp;
};
