// The test run: one posted WM_RUN_STEP per step, handled on the dialog's thread.
#include "gui/mainwnd/QordalDlg.h"

#include <QComboBox>
#include <QTreeWidget>

// wParam is the phase and lParam the row to start from. Rows 0 and 2 run in two phases: phase 0
// dials and phase 1 pings. Each step posts the next one, with phase 0 and the next row, so the
// window handles its events between steps.
void CQordalDlg::OnRunStep(WPARAM wParam, LPARAM lParam)
{
    const WPARAM nPhase = wParam;
    LPARAM i = lParam;
    // The window was closed between two steps: the run ends here, as after a Cancel.
    if (m_bCloseAfterRun) {
        FinishRun();
        return;
    }
    // Unchecked rows are greyed on the way. Example: rows 0 and 2 are checked and row 0 succeeds;
    // the step (0, 1) greys row 1 and runs row 2.
    for (; i < ACTION_COUNT; ++i) {
        if (IsRowChecked(static_cast<int>(i))) {
            SetRowColor(static_cast<int>(i), ROW_COLOR_RUNNING);
            break;
        }
        SetRowColor(static_cast<int>(i), ROW_COLOR_SKIPPED);
    }
    // No checked row is left, or the index is negative: the run ends.
    if (i < 0 || i >= ACTION_COUNT) {
        FinishRun();
        return;
    }

    const int nAction = static_cast<int>(i);
    bool bOk = false;
    m_bStepCancelled = false;
    switch (nAction) {
    case 0:
    case 2: {
        if (nPhase == 0) {
            if (!m_bAutoDial) {
                // With no auto dial, the ping phase of the same row comes as a posted step of its
                // own.
                PostMessage(this, WM_RUN_STEP, 1, nAction);
                return;
            }
            const QComboBox* pCombo = nAction == 0 ? m_comboBezeq : m_comboIsp;
            // A true DialEntry ends this step with the row still in its running colour. A false
            // one marks the row failed.
            if (DialEntry(pCombo->currentText().toStdString().c_str(), nAction))
                return;
            bOk = false;
        } else {
            bOk = nAction == 0 ? RunPingTest("Bezeq") : PingSelectedIsp(m_treeIsp->currentItem());
        }
        break;
    }
    case 1:
        bOk = RunDownloadTest("Bezeq");
        break;
    default:
        bOk = DownloadSelectedIsp(m_treeIsp->currentItem());
        break;
    }

    // A measurement still under way when the window was closed ends as a cancelled one.
    if (m_bCloseAfterRun)
        m_bStepCancelled = true;
    SetRowColor(nAction, m_bStepCancelled ? ROW_COLOR_CANCELLED
                         : bOk            ? ROW_COLOR_SUCCEEDED
                                          : ROW_COLOR_FAILED);
    // Only a success that was not cancelled goes on to the next row. A failure or a cancel ends
    // the whole run.
    if (bOk && !m_bStepCancelled)
        PostMessage(this, WM_RUN_STEP, 0, nAction + 1);
    else
        FinishRun();
}

QTreeWidgetItem* CQordalDlg::GetSectionItem(QTreeWidgetItem* hItem) const
{
    if (!hItem)
        return nullptr;
    // Climbs to the top-level item, so a key item yields its section and a section yields itself.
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

bool CQordalDlg::PingSelectedIsp(QTreeWidgetItem* hItem)
{
    std::string strName;
    // With no item selected, the test is not run and the step fails.
    return SectionNameOf(hItem, strName) && RunPingTest(strName.c_str());
}

bool CQordalDlg::DownloadSelectedIsp(QTreeWidgetItem* hItem)
{
    std::string strName;
    return SectionNameOf(hItem, strName) && RunDownloadTest(strName.c_str());
}
