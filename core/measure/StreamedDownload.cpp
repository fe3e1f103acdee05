#include "core/measure/StreamedDownload.h"

#include "core/measure/DownloadMeasurement.h"
#include "core/platform/Tick.h"
#include "core/transfer/TransferEvents.h"
#include "core/transfer/TransferProgress.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

std::vector<CBytePart> SplitIntoParts(std::uint64_t nSize, int nStreams)
{
    std::vector<CBytePart> parts;
    if (nSize == 0 || nStreams < 1)
        return parts;
    const std::uint64_t nCount = std::min<std::uint64_t>(nSize, static_cast<unsigned>(nStreams));
    const std::uint64_t nEach = nSize / nCount;
    const std::uint64_t nLonger = nSize % nCount;
    std::uint64_t nFirst = 0;
    for (std::uint64_t i = 0; i < nCount; ++i) {
        const std::uint64_t nLength = nEach + (i < nLonger ? 1 : 0);
        parts.push_back({nFirst, nFirst + nLength - 1});
        nFirst += nLength;
    }
    return parts;
}

CStopWatcher::CStopWatcher(std::function<bool()> stopWhen, std::atomic<bool>& bStop)
    : m_thread([stopWhen = std::move(stopWhen), &bStop, this] {
          while (!m_bDone.load()) {
              if (stopWhen())
                  bStop = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      })
{
}

CStopWatcher::~CStopWatcher()
{
    m_bDone = true;
    m_thread.join();
}

namespace {

constexpr DWORD kAllReceiveBuffers = 1024 * 1024;
constexpr DWORD kMinReceiveBuffer = 128 * 1024;

// A connection's events. Its bytes so far are counted for the owner, who shows the sum; what
// the first connection says and asks before its body moves goes to the owner as for a single
// transfer, and nothing more once it is let go (the others ask nobody: they get the answers the
// first one had).
class CStreamEvents : public ITransferEvents
{
public:
    explicit CStreamEvents(ITransferEvents* pOwner) : m_pOwner(pOwner) {}

    std::uint64_t Bytes() const { return m_nBytes.load(); }
    // From here on the connection runs on a thread of its own: the owner hears nothing more.
    void LetGo() { m_pOwner = nullptr; }

    void ShowPercentage(int) override {}
    void SetProgressPos(std::uint64_t) override {}
    void ShowTimeLeft(DWORD, std::uint64_t, std::uint64_t) override {}
    void ShowTransferRate(double) override {}
    void ShowBytesMoved(std::uint64_t nBytes) override { m_nBytes = nBytes; }
    void SetProgressRange(std::uint64_t) override {}
    void SetStatus(const std::string& strText) override
    {
        if (m_pOwner)
            m_pOwner->SetStatus(strText);
    }
    void PlayAnimation() override
    {
        if (m_pOwner)
            m_pOwner->PlayAnimation();
    }
    bool AskOverwrite(const std::string& strQuestion) override
    {
        return m_pOwner && m_pOwner->AskOverwrite(strQuestion);
    }
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                        std::string& strPassword) override
    {
        return m_pOwner && m_pOwner->AskCredentials(strTarget, bProxy, strUserName, strPassword);
    }

private:
    ITransferEvents* m_pOwner;
    std::atomic<std::uint64_t> m_nBytes{0};
};

// One connection of the download, fetching one part of the file: its own copy of the plan (a
// transfer keeps its handles in its settings), its events and its transfer.
class CStream
{
public:
    // The first connection asks for the file from byte 0 to its end, and learns whether parts
    // are served; nLast is ignored for it.
    CStream(const CDownloadPlan& plan, const CBytePart& part, bool bFirst, ITransferEvents* pOwner,
            const std::atomic<bool>& bStop)
        : m_plan(plan), m_events(pOwner)
    {
        m_plan.http.m_bPart = m_plan.ftp.m_bPart = true;
        m_plan.http.m_nPartFirst = m_plan.ftp.m_nPartFirst = part.nFirst;
        m_plan.http.m_nPartLast = bFirst ? CHttpDownloadSettings::kToTheEnd : part.nLast;
        // Together the connections hold about what one would, and each some room at least.
        m_plan.http.m_dwReceiveBuffer = m_plan.ftp.m_dwReceiveBuffer =
            std::max<DWORD>(kMinReceiveBuffer, kAllReceiveBuffers / plan.nStreams);
        if (m_plan.kind == CDownloadPlan::EKind::Http)
            m_pHttp = std::make_unique<CHttpDownload>(m_plan.http, m_events, bStop);
        else
            m_pFtp = std::make_unique<CFtpTransfer>(m_plan.ftp, m_events, bStop);
        // An FTP part other than the last would go on to the file's end.
        if (!bFirst)
            StopAfter(part.Length());
    }

    bool Prepare() { return m_pHttp ? m_pHttp->Prepare() : m_pFtp->Prepare(); }
    std::string FileLine() const { return m_pHttp ? m_pHttp->FileLine() : m_pFtp->FileLine(); }
    std::string FileName() const
    {
        return m_pHttp ? m_pHttp->FileName() : m_plan.ftp.m_strRemoteFile;
    }
    bool Open() { return m_pHttp ? m_pHttp->Open() : m_pFtp->Open(); }
    bool PartServed() const { return m_pHttp ? m_pHttp->PartServed() : m_pFtp->PartServed(); }
    std::uint64_t FileSize() const { return m_pHttp ? m_pHttp->FileSize() : m_pFtp->FileSize(); }
    // Why a first connection that was not served a part fetches the whole file alone.
    std::string WhyAlone() const
    {
        if (m_pHttp)
            return PartServed() ? "the server gave no size for the file"
                                : "the server sent the whole file, not a part of it";
        return PartServed()      ? "the file is empty"
               : FileSize() == 0 ? "the server lists no size for the file"
                                 : "the server does not start a transfer within the file (REST)";
    }
    void StopAfter(std::uint64_t nBytes)
    {
        if (m_pHttp)
            m_pHttp->StopAfter(nBytes);
        else
            m_pFtp->StopAfter(nBytes);
    }
    void PassCredentials(CStream& other) const
    {
        if (m_pHttp)
            m_pHttp->PassCredentials(other.m_plan.http);
    }
    void LetGo() { m_events.LetGo(); }

    // The connection's own work on its thread: the others open there, the first only moves its
    // body. Its handles are closed as soon as it is over, however far its part came.
    void Run(bool bOpen)
    {
        if (!bOpen || (Prepare() && Open())) {
            if (m_pHttp)
                m_pHttp->Receive();
            else
                m_pFtp->Receive();
        }
        End();
    }
    void End()
    {
        if (!m_pHttp && !m_pFtp)
            return;
        m_result = m_pHttp ? m_pHttp->Result() : m_pFtp->Result();
        m_pHttp.reset();
        m_pFtp.reset();
    }

    std::uint64_t Bytes() const { return m_events.Bytes(); }
    const CTransferResult& Result() const { return m_result; }

private:
    CDownloadPlan m_plan;
    CStreamEvents m_events;
    std::unique_ptr<CHttpDownload> m_pHttp;
    std::unique_ptr<CFtpTransfer> m_pFtp;
    CTransferResult m_result;
};

// The sum of the connections' bytes shown as one transfer's progress.
class CProgressSum
{
public:
    CProgressSum(ITransferEvents& events, std::uint64_t nSize,
                 std::vector<std::uint64_t>* pStreamsNow)
        : m_events(events), m_nSize(nSize), m_pStreamsNow(pStreamsNow)
    {
        if (nSize != 0)
            events.SetProgressRange(nSize);
    }
    void Report(const std::vector<std::uint64_t>& streamBytes)
    {
        std::uint64_t nTotal = 0;
        for (const std::uint64_t n : streamBytes)
            nTotal += n;
        if (nTotal == m_nReported)
            return;
        m_nReported = nTotal;
        if (m_pStreamsNow)
            *m_pStreamsNow = streamBytes;
        const bool bSizeKnown = m_nSize != 0;
        ShowTransferPercentage(m_events, nTotal, m_nLastPercent, bSizeKnown, m_nSize);
        ShowTransferRateAndTimeLeft(m_events, GetTickCount(), m_dwStart, m_dwLastTick, nTotal,
                                    m_nLastTotal, bSizeKnown, m_nSize, m_dblRate);
        m_events.ShowBytesMoved(nTotal);
    }

private:
    ITransferEvents& m_events;
    const std::uint64_t m_nSize;
    std::vector<std::uint64_t>* m_pStreamsNow;
    const DWORD m_dwStart = GetTickCount();
    DWORD m_dwLastTick = m_dwStart;
    std::uint64_t m_nLastTotal = 0;
    std::uint64_t m_nReported = 0;
    int m_nLastPercent = 0;
    double m_dblRate = 0.0;
};

// The connections' results as one: the first failure, else a cancel, else all their bytes over
// the time from the first body's start to the last byte of all.
CTransferResult Combined(const std::vector<std::unique_ptr<CStream>>& streams, int nFirstFailed,
                         bool bAborted)
{
    CTransferResult result = streams.front()->Result();
    if (nFirstFailed >= 0)
        result = streams[static_cast<std::size_t>(nFirstFailed)]->Result();
    else if (bAborted)
        result.outcome = ETransferOutcome::Cancelled;
    for (const auto& pStream : streams)
        if (result.outcome == ETransferOutcome::Completed &&
            pStream->Result().outcome != ETransferOutcome::Completed)
            result.outcome = ETransferOutcome::Cancelled;
    result.nStreams = static_cast<int>(streams.size());
    if (result.outcome != ETransferOutcome::Completed)
        return result;
    result.nBytes = 0;
    result.nStartUs = 0;
    result.nEndUs = 0;
    for (const auto& pStream : streams) {
        const CTransferResult& part = pStream->Result();
        result.streamBytes.push_back(part.nBytes);
        result.nBytes += part.nBytes;
        if (part.nBytes == 0)
            continue;
        if (result.nStartUs == 0 || part.nStartUs < result.nStartUs)
            result.nStartUs = part.nStartUs;
        result.nEndUs = std::max(result.nEndUs, part.nEndUs);
    }
    result.nMicroseconds =
        result.nBytes == 0 ? 0 : std::max<std::uint64_t>(result.nEndUs - result.nStartUs, 1);
    result.dblRate = result.Average();
    return result;
}

} // namespace

CTransferResult StreamedTransfer(const CDownloadPlan& plan, ITransferEvents& events,
                                 const std::atomic<bool>& bAbort, IDownloadStages* pStarting,
                                 std::vector<std::uint64_t>* pStreamsNow)
{
    std::atomic<bool> bStop{false};
    const CStopWatcher watcher([&bAbort] { return bAbort.load(); }, bStop);
    std::vector<std::unique_ptr<CStream>> streams;
    streams.push_back(std::make_unique<CStream>(plan, CBytePart{}, true, &events, bStop));
    CStream& first = *streams.front();
    if (!first.Prepare()) {
        first.End();
        return first.Result();
    }
    if (pStarting)
        pStarting->TransferStarting(plan, first.FileLine(), first.FileName());
    if (!first.Open()) {
        first.End();
        return first.Result();
    }
    first.LetGo();

    const std::uint64_t nSize = first.FileSize();
    const std::vector<CBytePart> parts =
        first.PartServed() ? SplitIntoParts(nSize, plan.nStreams) : std::vector<CBytePart>{};
    std::string strNote;
    if (!first.PartServed() || nSize == 0)
        strNote = first.WhyAlone() + ": one connection";
    else if (parts.size() < static_cast<std::size_t>(plan.nStreams))
        strNote = "the file has " + std::to_string(nSize) +
                  " bytes: " + std::to_string(parts.size()) + " connections";
    if (parts.size() > 1) {
        first.StopAfter(parts.front().Length());
        for (std::size_t i = 1; i < parts.size(); ++i) {
            streams.push_back(std::make_unique<CStream>(plan, parts[i], false, nullptr, bStop));
            first.PassCredentials(*streams.back());
        }
    }

    CProgressSum progress(events, nSize, pStreamsNow);
    std::atomic<int> nRunning{static_cast<int>(streams.size())};
    std::atomic<int> nFirstFailed{-1};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        threads.emplace_back([&, i] {
            CStream& stream = *streams[i];
            stream.Run(i != 0);
            if (stream.Result().outcome == ETransferOutcome::Failed) {
                int nNone = -1;
                nFirstFailed.compare_exchange_strong(nNone, static_cast<int>(i));
                bStop = true;
            }
            --nRunning;
        });
    }
    std::vector<std::uint64_t> streamBytes(streams.size());
    while (nRunning.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (std::size_t i = 0; i < streams.size(); ++i)
            streamBytes[i] = streams[i]->Bytes();
        progress.Report(streamBytes);
    }
    for (std::thread& thread : threads)
        thread.join();

    CTransferResult result = Combined(streams, nFirstFailed.load(), bAbort.load());
    if (result.outcome == ETransferOutcome::Completed)
        progress.Report(result.streamBytes);
    result.strStreamsNote = strNote;
    return result;
}
