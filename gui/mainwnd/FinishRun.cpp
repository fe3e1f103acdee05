// The end of a run: the buttons back, the results appended to the log, the log opened.
#include "core/output/ResultsLog.h"
#include "core/platform/UserServices.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "gui/mainwnd/QordalDlg.h"

#include <QPushButton>
#include <ctime>

void CQordalDlg::FinishRun()
{
    if (m_strResults.empty()) {
        if (!m_bCloseAfterRun)
            UserServices().MessageBox(this, LoadString(IDS_NO_RESULTS), MB_OK);
    } else {
        const std::string strLog = m_paths.strLog;
        const std::time_t now = std::time(nullptr);
        std::tm localTime{};
        localtime_r(&now, &localTime);
        // A log that cannot take the block still lets the user see the results, with why; nor
        // may a desktop without a program for text files keep them from the user. A user who
        // closed the window is not shown the log.
        std::string strError;
        if (!AppendLogBlock(strLog, FormatLogDateLine(localTime), m_strResults, strError))
            UserServices().MessageBox(this, strError + "\n\n" + m_strResults, MB_OK);
        else if (!m_bCloseAfterRun && !UserServices().OpenWithAssociatedProgram(strLog))
            UserServices().MessageBox(this, m_strResults, MB_OK);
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
