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
    const DWORD dwChunk = dwTotal - m_dwSeenTotal;
    // The whole count, past the 32 bits of the display's.
    m_result.nBytes += dwChunk;
    m_dwSeenTotal = dwTotal;
    // The percentage is worked out only when the count reaches the next whole one: the byte
    // count at which (total * 100 / size) first reaches nLastPercent + 1.
    if (bSizeKnown && dwFileSize != 0 && dwTotal >= m_dwNextPercentAt) {
        ShowTransferPercentage(m_events, dwTotal, nLastPercent, bSizeKnown, dwFileSize);
        m_dwNextPercentAt = static_cast<DWORD>(std::min<std::uint64_t>(
            ((static_cast<std::uint64_t>(nLastPercent) + 1) * dwFileSize + 99) / 100, 0xFFFFFFFFu));
    }
    // The clock is read after every kClockStride-th full chunk, and after any shorter one (the
    // data below ran dry, so the next read waits for the network, or this is the end). While
    // data is at hand the next readings are microseconds apart, so no figure changes; a
    // million clock readings a gigabyte are saved.
    if (dwChunk > 0)
        m_bDataUnclocked = true;
    if (dwChunk >= kChunk && ++m_nUnclocked < kClockStride)
        return;
    m_nUnclocked = 0;
    const DWORD dwNow = GetTickCount();
    if (m_bDataUnclocked) {
        m_dwLastDataTick = dwNow;
        m_bDataUnclocked = false;
    }
    ShowTransferRateAndTimeLeft(m_events, dwNow, dwStart, dwLastTick, dwTotal, dwLastTotal,
                                bSizeKnown, dwFileSize, m_result.dblRate);
    m_events.ShowBytesMoved(m_result.nBytes);
}

void CTransferWorker::HoldBack(double dblRateLimit, DWORD dwStart, DWORD dwBytes) const
{
    // Compared as a product: within the first millisecond too, a burst is held back.
    const double dblElapsed = GetTickCount() - dwStart;
    if (dwBytes <= dblElapsed * dblRateLimit)
        return;
    // However small the limit, the wait fits the counter (and ends early for a cancel).
    const auto dwSleep =
        static_cast<DWORD>(std::min(dwBytes / dblRateLimit - dblElapsed, 4294967295.0));
    for (DWORD dwSlept = 0; dwSlept < dwSleep && !Aborted(); dwSlept += 50)
        Sleep(std::min<DWORD>(50, dwSleep - dwSlept));
}

void CTransferWorker::Finish(DWORD dwStart, DWORD dwLastTick)
{
    if (m_bDataUnclocked)
        m_dwLastDataTick = GetTickCount();
    m_result.dwMilliseconds = m_result.nBytes == 0 ? 0 : m_dwLastDataTick - dwStart;
    if (Aborted()) {
        m_result.outcome = ETransferOutcome::Cancelled;
        return;
    }
    m_result.outcome = ETransferOutcome::Completed;
    if (dwLastTick == dwStart)
        m_result.dblRate = m_result.Average();
}

void CTransferWorker::Fail(const std::string& strError, const std::string& strDetail)
{
    m_result.outcome = ETransferOutcome::Failed;
    m_result.strError = strError;
    m_result.strDetail = strDetail;
}
