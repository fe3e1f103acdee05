// The end of a run: the buttons back, the results appended to the log, the log opened.
#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/run/Run.h"
#include "gui/mainwnd/QordalDlg.h"

#include <QPushButton>

void CQordalDlg::FinishRun()
{
    if (m_strResults.empty()) {
        if (!m_bCloseAfterRun)
            UserServices().MessageBox(this, LoadString(IDS_NO_RESULTS), MB_OK);
    } else {
        const std::string strLog = m_paths.strLog;
        // A log that cannot take the block still lets the user see the results, with why; nor
        // may a desktop without a program for text files keep them from the user. A user who
        // closed the window is not shown the log.
        // A run the history could not take says so once, in the same box as the results.
        std::string strError;
        if (!AppendRunToLog(strLog, m_strResults, strError)) {
            const std::string strWhy =
                m_strHistoryError.empty() ? strError : m_strHistoryError + "\n" + strError;
            UserServices().MessageBox(this, strWhy + "\n\n" + m_strResults, MB_OK);
        } else if (!m_strHistoryError.empty()) {
            UserServices().MessageBox(this, m_strHistoryError + "\n\n" + m_strResults, MB_OK);
            if (!m_bCloseAfterRun)
                UserServices().OpenWithAssociatedProgram(strLog);
        } else if (!m_bCloseAfterRun && !UserServices().OpenWithAssociatedProgram(strLog)) {
            UserServices().MessageBox(this, m_strResults, MB_OK);
        }
    }
    // Only now is the run over: opening the log waits for its opener, and nothing may start,
    // change or open a box meanwhile. A close asked for until now closes the window, unless an
    // update under way keeps it open as it does against the close box.
    m_pStart->setEnabled(true);
    SetRunning(false);
    EnableUpdateNow();
    const bool bClose = m_bCloseAfterRun;
    m_bCloseAfterRun = false;
    if (m_bRestartAfterRun) {
        m_bRestartAfterRun = false;
        RestartIntoUpdate();
    } else if (bClose && !m_bUpdating) {
        OnCloseClicked();
    }
}
