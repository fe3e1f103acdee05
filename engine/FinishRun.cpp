// The end of a run: the buttons back, the results appended to the log, the log opened.
#include "engine/ResultsLog.h"
#include "mainwnd/QordalDlg.h"
#include "platform/UserServices.h"
#include "res/Resource.h"
#include "res/Strings.h"

#include <QPushButton>
#include <ctime>

void CQordalDlg::FinishRun()
{
    m_pStart->setEnabled(true);
    EnableUpdateNow();
    if (m_strResults.empty()) {
        UserServices().MessageBox(this, LoadString(IDS_NO_RESULTS), MB_OK);
        return;
    }
    const std::string strLog = m_strBasePath + "txt";
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    // A log that cannot take the block still lets the user see the results.
    std::string strError;
    if (!AppendLogBlock(strLog, FormatLogDateLine(localTime), m_strResults, strError)) {
        UserServices().MessageBox(this, strError + "\n\n" + m_strResults, MB_OK);
        return;
    }
    // Nor may a desktop without a program for text files keep them from the user.
    if (!UserServices().OpenWithAssociatedProgram(strLog))
        UserServices().MessageBox(this, m_strResults, MB_OK);
}
