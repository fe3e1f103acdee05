#include "core/transfer/TransferWorker.h"

#include "core/platform/LastError.h"
#include "core/platform/Tick.h"
#include "core/resources/Resource.h"
#include "core/resources/Strings.h"
#include "core/transfer/TransferProgress.h"

#include <algorithm>
#include <cstring>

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
                                       bool bPrompt, bool bPrivate, unsigned nIdAsk,
                                       unsigned nIdOpenFailed, unsigned nIdSeekFailed)
{
    m_strLocalPath = strPath;
    m_bPrivateFile = bPrivate;
    if (bPrivate) {
        // Whatever has the file's name in the folder (a link, a FIFO) is never looked at.
        const std::size_t nSlash = strPath.rfind('/');
        const std::string strFolder = nSlash == std::string::npos ? std::string(".")
                                      : nSlash == 0               ? std::string("/")
                                                                  : strPath.substr(0, nSlash);
        if (!m_file.OpenPrivate(strFolder)) {
            Fail(LocalWriteError(static_cast<int>(GetLastError())));
            return false;
        }
        return true;
    }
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

std::string CTransferWorker::LocalWriteError(int nOsError) const
{
    return FormatString2(IDS_LOCALFILE_CANNOT_WRITE, m_strLocalPath, std::strerror(nOsError));
}

void CTransferWorker::DropLocalFile()
{
    m_file.Close();
    if (!m_bPrivateFile)
        CLocalFile::Remove(m_strLocalPath);
}

DWORD CTransferWorker::StartClock()
{
    m_nStartUs = m_nLastDataUs = MonotonicMicroseconds();
    return GetTickCount();
}

void CTransferWorker::UpdateProgress(DWORD dwStart, DWORD& dwLastTick, std::uint64_t nTotal,
                                     std::uint64_t& nLastTotal, int& nLastPercent, bool bSizeKnown,
                                     std::uint64_t nFileSize)
{
    const std::uint64_t nChunk = nTotal - m_nSeenTotal;
    m_result.nBytes += nChunk;
    m_nSeenTotal = nTotal;
    // The percentage is worked out only when the count reaches the next whole one: the byte
    // count at which (total * 100 / size) first reaches nLastPercent + 1. (The product cannot
    // overflow for any size below 2^56 bytes.)
    if (bSizeKnown && nFileSize != 0 && nTotal >= m_nNextPercentAt) {
        ShowTransferPercentage(m_events, nTotal, nLastPercent, bSizeKnown, nFileSize);
        m_nNextPercentAt =
            nFileSize < (std::uint64_t{1} << 56)
                ? ((static_cast<std::uint64_t>(nLastPercent) + 1) * nFileSize + 99) / 100
                : nFileSize / 100 * (static_cast<std::uint64_t>(nLastPercent) + 1);
    }
    // The clock is read after every kClockStride-th full chunk, and after any shorter one (the
    // data below ran dry, so the next read waits for the network, or this is the end). While
    // data is at hand the next readings are microseconds apart, so no figure changes; a
    // million clock readings a gigabyte are saved.
    if (nChunk > 0)
        m_bDataUnclocked = true;
    // The time of the last byte is taken when it comes, never after the wait that may follow
    // it (the end of the transfer, a final reply): at the chunk that completes a file of known
    // size, and at every chunk of one whose size is not known, as any may be its last (a read
    // of the monotonic clock costs some 20 ns).
    if (nChunk > 0 && (!bSizeKnown || nTotal >= nFileSize)) {
        m_nLastDataUs = MonotonicMicroseconds();
        m_bDataUnclocked = false;
    }
    if (nChunk >= kChunk && ++m_nUnclocked < kClockStride)
        return;
    m_nUnclocked = 0;
    const DWORD dwNow = GetTickCount();
    if (m_bDataUnclocked) {
        m_nLastDataUs = MonotonicMicroseconds();
        m_bDataUnclocked = false;
    }
    ShowTransferRateAndTimeLeft(m_events, dwNow, dwStart, dwLastTick, nTotal, nLastTotal,
                                bSizeKnown, nFileSize, m_result.dblRate);
    m_events.ShowBytesMoved(m_result.nBytes);
}

void CTransferWorker::HoldBack(double dblRateLimit, DWORD dwStart, std::uint64_t nBytes) const
{
    // Compared as a product: within the first millisecond too, a burst is held back.
    const double dblElapsed = GetTickCount() - dwStart;
    const double dblBytes = static_cast<double>(nBytes);
    if (dblBytes <= dblElapsed * dblRateLimit)
        return;
    // However small the limit, the wait fits the counter (and ends early for a cancel).
    const auto dwSleep =
        static_cast<DWORD>(std::min(dblBytes / dblRateLimit - dblElapsed, 4294967295.0));
    for (DWORD dwSlept = 0; dwSlept < dwSleep && !Aborted(); dwSlept += 50)
        Sleep(std::min<DWORD>(50, dwSleep - dwSlept));
}

void CTransferWorker::Finish(DWORD dwStart, DWORD dwLastTick, HINTERNET hData)
{
    if (m_bDataUnclocked)
        m_nLastDataUs = MonotonicMicroseconds();
    // The last byte may have come in long before the transfer took it: curl takes an FTP
    // server's final reply in the same call that received the data's end.
    std::uint64_t nArrived = 0;
    if (hData && InternetGetLastDataTime(hData, &nArrived) && nArrived > m_nStartUs &&
        nArrived < m_nLastDataUs)
        m_nLastDataUs = nArrived;
    if (hData)
        InternetGetPrimaryAddress(hData, m_result.strAddress);
    if (m_result.nBytes != 0) {
        m_result.nStartUs = m_nStartUs;
        m_result.nEndUs = m_nLastDataUs;
    }
    // A transfer that moved bytes took time, if less than the clock's step.
    m_result.nMicroseconds =
        m_result.nBytes == 0 ? 0 : std::max<std::uint64_t>(m_nLastDataUs - m_nStartUs, 1);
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
