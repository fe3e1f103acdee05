#pragma once

#include "core/history/HistoryView.h"

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableView;
class QTimer;
class QVBoxLayout;
class CHistoryTableModel;

// The window "Qordal History": the runs of the history database over a range of time, as charts
// per target, a summary line per target and a sortable table, with the range's runs exported as
// CSV and the charts saved as a picture. Runs added to the file while it is open (by the window
// or a job on the command line) appear at the next look, every POLL_MS; the file is read off the
// UI thread.
class CHistoryWnd : public QDialog
{
    Q_OBJECT
public:
    static constexpr int POLL_MS = 2000;

    explicit CHistoryWnd(std::string strDbPath, QWidget* pParent = nullptr);
    ~CHistoryWnd() override;

    // What is shown: the span and its measurements, oldest first.
    const CHistorySpan& Span() const { return m_span; }
    const std::vector<CHistoryPoint>& Points() const { return m_points; }
    // How many loads have been shown so far (tests wait on it).
    int LoadsShown() const { return m_nLoadsShown; }

    // The range shown; nSteps whole ranges back from the present.
    void SetRange(EHistoryRange range, int nSteps = 0);

    void OnExportCsv();
    void OnSaveChart();

private:
    struct CLoad;

    void CreateControls();
    // Reads the file again for the range; bForce: even when no run was added.
    void Load(bool bForce);
    void ShowLoad(CLoad& load);
    void RebuildCharts();
    QWidget* NewTargetCharts(const std::string& strSection);
    EHistoryRange Range() const;

    std::string m_strDbPath;
    int m_nSteps = 0;
    CHistorySpan m_span;
    std::vector<CHistoryPoint> m_points;
    std::int64_t m_nMark = -2;
    int m_nGeneration = 0;
    bool m_bLoading = false;
    bool m_bLoadPending = false;
    int m_nLoadsShown = 0;

    QComboBox* m_pRange = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pForth = nullptr;
    QLabel* m_pSpanLabel = nullptr;
    QLabel* m_pStatus = nullptr;
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pCharts = nullptr;
    QVBoxLayout* m_pChartsLayout = nullptr;
    QTableView* m_pTable = nullptr;
    CHistoryTableModel* m_pModel = nullptr;
    QTimer* m_pPoll = nullptr;
};
