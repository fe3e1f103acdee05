#pragma once

#include "core/platform/Internet.h"
#include "core/platform/Types.h"
#include "core/resources/Strings.h"
#include "core/transfer/LocalFile.h"
#include "core/transfer/TransferEvents.h"
#include "core/transfer/TransferResult.h"

#include <atomic>
#include <string>
#include <utility>

// What the HTTP download and the FTP transfer share, without any window: the owner's events and
// abort flag, the local file, the progress refresh with its rate sampling, the rate limit, and
// the result. A transfer runs once; its owner reads Result() when it has returned.
class CTransferWorker
{
public:
    virtual ~CTransferWorker() = default;
    CTransferWorker(const CTransferWorker&) = delete;
    CTransferWorker& operator=(const CTransferWorker&) = delete;

    const CTransferResult& Result() const { return m_result; }

    // An error number as the error texts show it: signed decimal.
    static std::string ErrorNumberText(DWORD dwError);

protected:
    // nIdOffset picks the transfer's copy of the progress strings.
    CTransferWorker(ITransferEvents& events, const std::atomic<bool>& bAbort, unsigned nIdOffset);

    bool Aborted() const { return m_bAbort.load(std::memory_order_relaxed); }

    // The internet library's status callback, for handles opened with the transfer as their
    // context: hands the event to OnStatusCallback.
    static void StatusCallback(HINTERNET hInternet, void* pContext, DWORD dwInternetStatus,
                               void* pStatusInformation, DWORD dwStatusInformationLength);
    virtual void OnStatusCallback(DWORD dwInternetStatus, const char* pszInformation) = 0;
    // Shows a status event on the status line: the string of its code in statusTexts, with the
    // event's text for %1. Codes not listed change nothing.
    template <std::size_t N>
    void ShowStatusEvent(const std::pair<DWORD, unsigned> (&statusTexts)[N], DWORD dwInternetStatus,
                         const char* pszInformation)
    {
        for (const auto& [dwStatus, nID] : statusTexts)
            if (dwStatus == dwInternetStatus)
                m_events.SetStatus(FormatString1(nID, pszInformation));
    }

    // Opens m_file for a download (the replace question first, unless resuming), positioned at
    // its end; with bPrivate a nameless file in strPath's folder instead, asking nothing. False
    // when that failed or the user declined: the result says so. The string ids are the
    // question (%1 the path), open failure and seek failure (%1 the error number).
    bool OpenDownloadFile(const std::string& strPath, DWORD dwResumeOffset, bool bPrompt,
                          bool bPrivate, unsigned nIdAsk, unsigned nIdOpenFailed,
                          unsigned nIdSeekFailed);
    // "Cannot write <path>: <reason>": a failure of the local disk, told apart from the
    // network's.
    std::string LocalWriteError(int nOsError) const;
    // Closes the download's file and removes it, unless it never had a name.
    void DropLocalFile();

    // Starts the transfer's clock as the body begins; the tick count the progress is measured
    // from.
    DWORD StartClock();
    // After every chunk: refreshes the progress display and samples the rate. The clock is
    // read at once when the chunk completes a file of known size: its last byte is in, and
    // what follows (the end of the transfer, a final reply) is no part of its time.
    void UpdateProgress(DWORD dwStart, DWORD& dwLastTick, std::uint64_t nTotal,
                        std::uint64_t& nLastTotal, int& nLastPercent, bool bSizeKnown,
                        std::uint64_t nFileSize);
    // Holds the transfer back while nBytes moved since dwStart exceed dblRateLimit (bytes per
    // millisecond; 0 or less: none): sleeps until the average would equal it, waking early for
    // a cancel.
    void Throttle(double dblRateLimit, DWORD dwStart, std::uint64_t nBytes) const
    {
        if (dblRateLimit > 0.0)
            HoldBack(dblRateLimit, dwStart, nBytes);
    }

    // The end of a run that did not fail: cancelled when the abort flag is up, else completed.
    // A completed transfer that took no rate sample (dwLastTick, as UpdateProgress left it, is
    // still dwStart) reports its average as its rate, so a fast one is not measured as
    // standing still.
    // hData is the handle the body came through: when its last byte reached the process within
    // the measured time, the time ends there rather than when the transfer took it.
    void Finish(DWORD dwStart, DWORD dwLastTick, HINTERNET hData);
    // A run the abort flag stopped before its data moved.
    void Stop() { m_result.outcome = ETransferOutcome::Cancelled; }
    void Fail(const std::string& strError, const std::string& strDetail = std::string());

    // Data moves in chunks of at most this many bytes.
    static constexpr DWORD kChunk = 1024;

    ITransferEvents& m_events;
    const std::atomic<bool>& m_bAbort;
    const unsigned m_nIdOffset;
    CLocalFile m_file;
    CTransferResult m_result;
    std::string m_strLocalPath;
    bool m_bPrivateFile = false;

private:
    void HoldBack(double dblRateLimit, DWORD dwStart, std::uint64_t nBytes) const;

    static constexpr unsigned kClockStride = 16;

    std::uint64_t m_nStartUs = 0;
    std::uint64_t m_nLastDataUs = 0;
    std::uint64_t m_nSeenTotal = 0;
    std::uint64_t m_nNextPercentAt = 0;
    unsigned m_nUnclocked = 0;
    bool m_bDataUnclocked = false;
};
