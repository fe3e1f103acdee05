#include "core/measure/DownloadMeasurement.h"

#include "core/config/IspConfig.h"
#include "core/measure/DownloadTarget.h"
#include "core/measure/LoadedPing.h"
#include "core/measure/SectionRoute.h"
#include "core/measure/StreamedDownload.h"
#include "core/platform/Tick.h"
#include "core/transfer/TransferEvents.h"
#include "core/transfer/http/ParseUrl.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

// A key's value, when the section has one: a whole number from 1 to nMax (of what strUnit
// names), else false with the reason in strError. nValue keeps its default when there is none.
bool ReadWholeNumber(const CIspConfig& config, const std::string& strSection, int nKey, int nMax,
                     const char* pszUnit, int& nValue, std::string& strError)
{
    std::string strValue;
    if (!config.FindIspValue(strSection, nKey, strValue))
        return true;
    const bool bDigits = !strValue.empty() && strValue.size() <= 5 &&
                         strValue.find_first_not_of("0123456789") == std::string::npos;
    nValue = bDigits ? std::stoi(strValue) : 0;
    if (nValue >= 1 && nValue <= nMax)
        return true;
    strError = "The section \"" + strSection + "\" has a " + CIspConfig::KeyName(nKey) +
               " value \"" + strValue + "\" that is no whole number of " + pszUnit + " from 1 to " +
               std::to_string(nMax);
    return false;
}

} // namespace

bool PlanDownload(const CIspConfig& config, const std::string& strSection,
                  const std::string& strTempFile, CDownloadPlan& plan, std::string& strError)
{
    std::string strDownload;
    if (!config.FindIspValue(strSection, ISP_KEY_DOWNLOAD, strDownload)) {
        strError = "The section \"" + strSection + "\" has no Download value";
        return false;
    }
    std::string strUserName;
    std::string strPassword;
    config.FindIspValue(strSection, ISP_KEY_USERNAME, strUserName);
    config.FindIspValue(strSection, ISP_KEY_PASSWORD, strPassword);
    // Credentials in the URL serve as curl serves them, where the section gives none; the
    // password is never written, only the URL without it.
    if (strUserName.empty())
        UrlCredentials(strDownload, strUserName, strPassword);

    plan.strFile = UrlWithoutPassword(strDownload);
    if (!ReadWholeNumber(config, strSection, ISP_KEY_DURATION, DURATION_MAX, "seconds",
                         plan.nDurationSeconds, strError) ||
        !ReadWholeNumber(config, strSection, ISP_KEY_STREAMS, STREAMS_MAX, "connections",
                         plan.nStreams, strError))
        return false;
    CSectionRoute& route = plan.route;
    if (!ReadSectionRoute(config, strSection, route, strError))
        return false;
    const int nIpVersion = static_cast<int>(route.version);
    std::string strLoadedPing;
    config.FindIspValue(strSection, ISP_KEY_LOADEDPING, strLoadedPing);
    if (!strLoadedPing.empty() && strLoadedPing != "0" && strLoadedPing != "1") {
        strError = "The section \"" + strSection + "\" has a LoadedPing value \"" + strLoadedPing +
                   "\" that is neither 0 nor 1";
        return false;
    }
    if (strLoadedPing != "0")
        config.FindIspValue(strSection, ISP_KEY_SERVER, plan.strLoadedPingHost);
    if (HasScheme(strDownload, "HTTP://") || HasScheme(strDownload, "HTTPS://")) {
        plan.kind = CDownloadPlan::EKind::Http;
        CHttpDownloadSettings& http = plan.http;
        http.m_strUrl = strDownload;
        http.m_strLocalFile = strTempFile;
        http.m_bPrivateFile = true;
        http.m_strUserName = strUserName;
        http.m_strPassword = strPassword;
        http.m_bPromptOverwrite = false;
        // Credentials go only to a server whose certificate is valid, for its name, today; a
        // download without them keeps the tolerance of the window's downloads.
        http.m_bStrictCertificates = !strUserName.empty();
        http.m_nIpVersion = nIpVersion;
        http.m_strInterface = route.binding.strInterface;
        return true;
    }
    if (HasScheme(strDownload, "FTP://")) {
        plan.kind = CDownloadPlan::EKind::Ftp;
        CFtpTransferSettings& ftp = plan.ftp;
        // "ftp://[user[:password]@]host[:port][/path]"
        std::string strAuthority = strDownload.substr(6);
        std::string strPath;
        if (const std::size_t nSlash = strAuthority.find('/'); nSlash != std::string::npos) {
            strPath = strAuthority.substr(nSlash + 1);
            strAuthority.erase(nSlash);
        }
        if (const std::size_t nAt = strAuthority.rfind('@'); nAt != std::string::npos)
            strAuthority.erase(0, nAt + 1);
        SplitFtpServer(strAuthority, ftp.m_strServer, ftp.m_nPort);
        // The Filename names the file after the Download value; without one the URL's path does.
        if (config.FindIspValue(strSection, ISP_KEY_FILENAME, ftp.m_strRemoteFile)) {
            plan.strFile += ftp.m_strRemoteFile;
        } else if (!strPath.empty()) {
            ftp.m_strRemoteFile = PercentDecoded(strPath);
        } else {
            strError = "The section \"" + strSection +
                       "\" names no file to fetch: its Download value has no path after the "
                       "host, and it has no Filename";
            return false;
        }
        ftp.m_strLocalFile = strTempFile;
        ftp.m_bPrivateFile = true;
        ftp.m_strUserName = strUserName;
        ftp.m_strPassword = strPassword;
        ftp.m_bPromptOverwrite = false;
        ftp.m_bPassive = true;
        ftp.m_nIpVersion = nIpVersion;
        ftp.m_strInterface = route.binding.strInterface;
        return true;
    }
    strError = "The section \"" + strSection + "\" has a Download value \"" + plan.strFile +
               "\" that is none of http://, https:// or ftp://";
    return false;
}

CDownloadRecord MakeDownloadRecord(const std::string& strSection, const CDownloadPlan& plan,
                                   const CTransferResult& result)
{
    CDownloadRecord record;
    record.strSection = strSection;
    record.strFile = plan.strFile;
    record.bRan = true;
    record.nStreams = result.nStreams;
    record.strStreamsNote = result.strStreamsNote;
    switch (result.outcome) {
    case ETransferOutcome::Completed:
        record.status = EMeasurementStatus::Ok;
        record.nBytes = result.nBytes;
        record.nMicroseconds = result.nMicroseconds;
        record.dblRate = result.dblRate;
        record.strAddress = result.strAddress;
        record.streamBytes = result.streamBytes.empty() ? std::vector<std::uint64_t>{result.nBytes}
                                                        : result.streamBytes;
        break;
    case ETransferOutcome::Cancelled:
        record.status = EMeasurementStatus::Cancelled;
        record.strError = "Cancelled";
        break;
    case ETransferOutcome::Failed:
        record.status = EMeasurementStatus::Error;
        // The record names the cause and the host; the message box's text only where there is
        // no such detail.
        record.strError = !result.strDetail.empty() ? result.strDetail
                          : result.strError.empty() ? "The transfer failed"
                                                    : result.strError;
        break;
    }
    return record;
}

namespace {

// The clock of a measurement that goes on for a time: it starts with the first byte of the
// first transfer; the bytes that came within the time, and when the last of them came.
struct CTimedMeasure
{
    std::uint64_t nSeconds = 0;
    std::atomic<std::uint64_t> nDeadlineUs{0}; // 0: no byte yet
    std::uint64_t nFirstUs = 0;
    std::uint64_t nLastUs = 0;
    std::uint64_t nEarlierBytes = 0; // of the transfers before the current one
    std::uint64_t nCurrentBytes = 0; // of the current one, within the time
    // The same for each connection of a download over several: theirs so far as last shown,
    // the current transfer's within the time, and the earlier transfers'.
    std::vector<std::uint64_t> streamsNow;
    std::vector<std::uint64_t> currentStreams;
    std::vector<std::uint64_t> earlierStreams;
    std::uint64_t Bytes() const { return nEarlierBytes + nCurrentBytes; }
};

// A transfer's events passed on, which start the loaded pings with the first bytes of the body
// (the latency of a line that is moving data, not of the connection's set-up) and keep a timed
// measurement's clock.
class CLoadStartingEvents : public ITransferEvents
{
public:
    CLoadStartingEvents(ITransferEvents& events, CLoadedPinger* pPinger, CTimedMeasure* pTimed)
        : m_events(events), m_pPinger(pPinger), m_pTimed(pTimed)
    {
    }
    void ShowPercentage(int nPercent) override { m_events.ShowPercentage(nPercent); }
    void SetProgressPos(std::uint64_t nBytesRead) override { m_events.SetProgressPos(nBytesRead); }
    void ShowTimeLeft(DWORD dwSecondsLeft, std::uint64_t nBytesRead,
                      std::uint64_t nFileSize) override
    {
        m_events.ShowTimeLeft(dwSecondsLeft, nBytesRead, nFileSize);
    }
    void ShowTransferRate(double dblRate) override { m_events.ShowTransferRate(dblRate); }
    void ShowBytesMoved(std::uint64_t nBytes) override
    {
        if (nBytes > 0 && m_pPinger)
            m_pPinger->Start();
        if (nBytes > 0 && m_pTimed) {
            const std::uint64_t nNow = MonotonicMicroseconds();
            if (m_pTimed->nFirstUs == 0) {
                m_pTimed->nFirstUs = nNow;
                m_pTimed->nDeadlineUs = nNow + m_pTimed->nSeconds * 1000000;
            }
            if (nNow <= m_pTimed->nDeadlineUs) {
                m_pTimed->nCurrentBytes = nBytes;
                m_pTimed->currentStreams = m_pTimed->streamsNow;
                m_pTimed->nLastUs = nNow;
            }
        }
        m_events.ShowBytesMoved(nBytes);
    }
    void SetStatus(const std::string& strText) override { m_events.SetStatus(strText); }
    void SetProgressRange(std::uint64_t nFileSize) override
    {
        m_events.SetProgressRange(nFileSize);
    }
    void PlayAnimation() override { m_events.PlayAnimation(); }
    bool AskOverwrite(const std::string& strQuestion) override
    {
        return m_events.AskOverwrite(strQuestion);
    }
    bool AskCredentials(const std::string& strTarget, bool bProxy, std::string& strUserName,
                        std::string& strPassword) override
    {
        return m_events.AskCredentials(strTarget, bProxy, strUserName, strPassword);
    }

private:
    ITransferEvents& m_events;
    CLoadedPinger* m_pPinger;
    CTimedMeasure* m_pTimed;
};

// One transfer of the plan, with events and the abort flag given; the plan is its own, as a
// transfer keeps its handles in its settings. pStarting, when given, learns of it once it is
// prepared (the file name is known only then). Over several connections where the plan says
// so; pStreamsNow then gets their bytes so far.
CTransferResult Transfer(CDownloadPlan plan, ITransferEvents& events,
                         const std::atomic<bool>& bAbort, IDownloadStages* pStarting,
                         std::vector<std::uint64_t>* pStreamsNow = nullptr)
{
    if (plan.nStreams > 1)
        return StreamedTransfer(plan, events, bAbort, pStarting, pStreamsNow);
    const auto run = [&](auto& transfer, auto runTransfer, auto fileName) {
        if (transfer.Prepare()) {
            if (pStarting)
                pStarting->TransferStarting(plan, transfer.FileLine(), fileName());
            (transfer.*runTransfer)();
        }
        return transfer.Result();
    };
    if (plan.kind == CDownloadPlan::EKind::Http) {
        CHttpDownload download(plan.http, events, bAbort);
        return run(download, &CHttpDownload::Download, [&] { return download.FileName(); });
    }
    CFtpTransfer transfer(plan.ftp, events, bAbort);
    return run(transfer, &CFtpTransfer::Transfer, [&] { return plan.ftp.m_strRemoteFile; });
}

// The file fetched again and again until the time is up; the bytes that came within it over
// the time from the first to the last of them. Stops at once for abort; a failed transfer fails
// the whole.
CTransferResult TimedTransfers(const CDownloadPlan& plan, ITransferEvents& events,
                               const std::atomic<bool>& bAbort, CTimedMeasure& timed,
                               IDownloadStages* pStages)
{
    std::atomic<bool> bStop{false};
    const CStopWatcher watcher(
        [&bAbort, &timed] {
            const std::uint64_t nDeadline = timed.nDeadlineUs.load();
            return bAbort.load() || (nDeadline != 0 && MonotonicMicroseconds() >= nDeadline);
        },
        bStop);
    CTransferResult result;
    int nStreams = 1;
    for (;;) {
        timed.nCurrentBytes = 0;
        timed.currentStreams.clear();
        // The stages see the measurement start once, however often the file is fetched.
        result = Transfer(plan, events, bStop, std::exchange(pStages, nullptr), &timed.streamsNow);
        if (bAbort.load()) {
            result.outcome = ETransferOutcome::Cancelled;
            return result;
        }
        timed.nEarlierBytes += timed.nCurrentBytes;
        nStreams = std::max(nStreams, result.nStreams);
        if (timed.earlierStreams.size() < timed.currentStreams.size())
            timed.earlierStreams.resize(timed.currentStreams.size());
        for (std::size_t i = 0; i < timed.currentStreams.size(); ++i)
            timed.earlierStreams[i] += timed.currentStreams[i];
        if (result.outcome == ETransferOutcome::Failed && !bStop.load())
            return result;
        // A transfer the time ended, or one that moved nothing (again and again it would not).
        if (bStop.load() || result.nBytes == 0)
            break;
    }
    if (timed.Bytes() == 0) {
        result.outcome = ETransferOutcome::Failed;
        result.strError = result.strDetail = "No byte came within the time";
        return result;
    }
    result.outcome = ETransferOutcome::Completed;
    result.nBytes = timed.Bytes();
    result.nStreams = nStreams;
    result.streamBytes = plan.nStreams > 1 ? timed.earlierStreams : std::vector<std::uint64_t>{};
    result.nMicroseconds = std::max<std::uint64_t>(timed.nLastUs - timed.nFirstUs, 1);
    result.dblRate = result.Average();
    return result;
}

} // namespace

CDownloadRecord MeasureDownload(const CIspConfig& config, const std::string& strSection,
                                const std::string& strTempFile, ITransferEvents& events,
                                const std::atomic<bool>& bAbort, IDownloadStages* pStages)
{
    CDownloadPlan plan;
    std::string strError;
    if (!PlanDownload(config, strSection, strTempFile, plan, strError)) {
        CDownloadRecord record;
        record.strSection = strSection;
        record.strError = strError;
        return record;
    }
    std::unique_ptr<CLoadedPinger> pLoaded;
    if (!plan.strLoadedPingHost.empty())
        pLoaded = std::make_unique<CLoadedPinger>(plan.strLoadedPingHost, plan.route);
    CTimedMeasure timed;
    timed.nSeconds = static_cast<std::uint64_t>(plan.nDurationSeconds);
    CLoadStartingEvents loadEvents(events, pLoaded.get(),
                                   plan.nDurationSeconds > 0 ? &timed : nullptr);
    const CTransferResult result = plan.nDurationSeconds > 0
                                       ? TimedTransfers(plan, loadEvents, bAbort, timed, pStages)
                                       : Transfer(plan, loadEvents, bAbort, pStages);
    if (pStages)
        pStages->TransferEnded(result);
    CDownloadRecord record = MakeDownloadRecord(strSection, plan, result);
    if (pLoaded) {
        pLoaded->Stop();
        record.bLoadedPing = true;
        record.nLoadedSent = pLoaded->Sent();
        record.loadedRoundTrips = pLoaded->RoundTrips();
    }
    return record;
}
