#include "transfer/TransferWorker.h"

#include "platform/LastError.h"
#include "platform/Tick.h"
#include "res/Strings.h"
#include "transfer/TransferProgress.h"

#include <algorithm>

CTransferWorker::CTransferWorker(ITransferEvents& events, const std::atomic<bool>& bAbort,
                                 unsigned nIdOffset)
    : m_events(events), m_bAbort(bAbort), m_nIdOffset(nIdOffset)
{
}

void CTransferWorker::StatusCallback(HINTERNET, void* pContext, DWORD dwInternetStatus,
                                     void* pStatusInformation, DWORD)
{
    if (pContext)
        static_cast<CTransferWorker*>(pContext)->OnStatusCallback(
            dwInternetStatus,
            pStatusInformation ? static_cast<const char*>(pStatusInformation) : "");
}

std::string CTransferWorker::ErrorNumberText(DWORD dwError)
{
    return std::to_string(static_cast<int>(dwError));
}

bool CTransferWorker::OpenDownloadFile(const std::string& strPath, DWORD dwResumeOffset,
                                       bool bPrompt, unsigned nIdAsk, unsigned nIdOpenFailed,
                                       unsigned nIdSeekFailed)
{
    const bool bExists = CLocalFile::Exists(strPath);
    if (bExists && dwResumeOffset == 0 && bPrompt &&
        !m_events.AskOverwrite(FormatString1(nIdAsk, strPath))) {
        Fail(std::string());
        return false;
    }
    // A resume continues the file on disk; otherwise an existing file is emptied.
    unsigned nFlags = CLocalFile::modeCreate | CLocalFile::modeWrite | CLocalFile::shareDenyWrite;
    if (bExists && dwResumeOffset != 0)
        nFlags |= CLocalFile::modeNoTruncate;
    if (!m_file.Open(strPath, nFlags)) {
        Fail(FormatString1(nIdOpenFailed, ErrorNumberText(GetLastError())));
        return false;
    }
    int nOsError = 0;
    if (!m_file.SeekToEnd(nOsError)) {
        Fail(FormatString1(nIdSeekFailed, std::to_string(nOsError)));
        return false;
    }
    return true;
}

void CTransferWorker::UpdateProgress(DWORD dwStart, DWORD& dwLastTick, DWORD dwTotal,
                                     DWORD& dwLastTotal, int& nLastPercent, bool bSizeKnown,
                                     DWORD dwFileSize)
{
    const DWORD dwNow = GetTickCount();
    if (dwTotal != m_dwSeenTotal) {
        // The whole count, past the 32 bits of the display's.
        m_result.nBytes += dwTotal - m_dwSeenTotal;
        m_dwSeenTotal = dwTotal;
        m_dwLastDataTick = dwNow;
    }
    UpdateTransferProgress(m_events, dwNow, dwStart, dwLastTick, dwTotal, dwLastTotal, nLastPercent,
                           bSizeKnown, dwFileSize, m_result.dblRate);
}

void CTransferWorker::Throttle(double dblRateLimit, DWORD dwStart, DWORD dwBytes) const
{
    if (dblRateLimit <= 0.0)
        return;
    const double dblElapsed = GetTickCount() - dwStart;
    if (dblElapsed <= 0.0 || dwBytes / dblElapsed <= dblRateLimit)
        return;
    // However small the limit, the wait fits the counter (and ends early for a cancel).
    const auto dwSleep =
        static_cast<DWORD>(std::min(dwBytes / dblRateLimit - dblElapsed, 4294967295.0));
    for (DWORD dwSlept = 0; dwSlept < dwSleep && !Aborted(); dwSlept += 50)
        Sleep(std::min<DWORD>(50, dwSleep - dwSlept));
}

void CTransferWorker::Finish(DWORD dwStart, DWORD dwLastTick)
{
    m_result.dwMilliseconds = m_result.nBytes == 0 ? 0 : m_dwLastDataTick - dwStart;
    if (Aborted()) {
        m_result.outcome = ETransferOutcome::Cancelled;
        return;
    }
    m_result.outcome = ETransferOutcome::Completed;
    if (dwLastTick == dwStart)
        m_result.dblRate = m_result.Average();
}

void CTransferWorker::Fail(const std::string& strError)
{
    m_result.outcome = ETransferOutcome::Failed;
    m_result.strError = strError;
}
