#include "core/run/Run.h"

#include "core/measure/DialUp.h"
#include "core/measure/DownloadMeasurement.h"
#include "core/measure/PingMeasurement.h"
#include "core/output/ResultLines.h"
#include "core/output/ResultsLog.h"
#include "core/run/RunPlan.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace {

CRunMeasurement Unrun(int nRow, const std::string& strSection, EMeasurementStatus status,
                      const std::string& strError)
{
    CRunMeasurement m;
    m.nRow = nRow;
    m.bPing = IsPingRow(nRow);
    CPingRecord& ping = m.ping;
    CDownloadRecord& download = m.download;
    ping.strSection = download.strSection = strSection;
    ping.status = download.status = status;
    ping.strError = download.strError = strError;
    return m;
}

// The abort flag of one measurement under --max-time: raised with the run's own flag, or when the
// time is up. A watcher thread looks at both every 10 ms, well within the 100 ms in which every
// wait of a measurement sees its flag.
class CMeasurementDeadline
{
public:
    CMeasurementDeadline(const std::atomic<bool>& bRunAbort, int nSeconds)
        : m_bRunAbort(bRunAbort), m_thread([this, nSeconds] { Watch(nSeconds); })
    {
    }
    ~CMeasurementDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    CMeasurementDeadline(const CMeasurementDeadline&) = delete;
    CMeasurementDeadline& operator=(const CMeasurementDeadline&) = delete;

    const std::atomic<bool>& Flag() const { return m_bAbort; }
    // The time ran out before the run's own flag was raised.
    bool Expired() const { return m_bExpired.load(); }

private:
    void Watch(int nSeconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_bDone; })) {
            if (m_bRunAbort.load()) {
                m_bAbort.store(true);
            } else if (std::chrono::steady_clock::now() >= deadline) {
                m_bExpired.store(true);
                m_bAbort.store(true);
            }
            if (m_bAbort.load())
                return;
        }
    }

    const std::atomic<bool>& m_bRunAbort;
    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bExpired{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::thread m_thread; // last: it starts watching once the rest is made
};

// A download that ran but counts as nothing measured.
void EndUnmeasured(CDownloadRecord& download, EMeasurementStatus status,
                   const std::string& strError)
{
    CDownloadRecord ended;
    ended.strSection = download.strSection;
    ended.strFile = download.strFile;
    ended.bRan = true;
    ended.status = status;
    ended.strError = strError;
    download = ended;
}

// A measurement the deadline ended: an error, whatever it had measured by then.
void MarkTooLong(CRunMeasurement& m, int nSeconds)
{
    const std::string strError = "took longer than " + std::to_string(nSeconds) + " s";
    if (m.bPing) {
        m.ping.status = EMeasurementStatus::Error;
        m.ping.strError = strError;
    } else {
        EndUnmeasured(m.download, EMeasurementStatus::Error, strError);
    }
}

// What a run measures with, and the results text it adds to.
struct CRunParts
{
    IPinger& pinger;
    IDialUpControl& control;
    IWaiter& waiter;
    IRunEvents& events;
    const std::atomic<bool>& bAbort;
    std::string& strResults;
};

// A row of the plan, begun: a ping row's dial first when the plan dials, then the measurement,
// under a deadline of its own when the plan has one; its lines are added to the results.
CRunMeasurement MeasureRow(const CRunPlan& plan, int nRow, const std::string& strSection,
                           const CRunParts& run)
{
    CRunMeasurement m;
    std::optional<CMeasurementDeadline> deadline;
    if (plan.nMaxSeconds > 0)
        deadline.emplace(run.bAbort, plan.nMaxSeconds);
    const std::atomic<bool>& bMeasureAbort = deadline ? deadline->Flag() : run.bAbort;
    const auto tooLong = [&] {
        if (deadline && deadline->Expired())
            MarkTooLong(m, plan.nMaxSeconds);
    };
    if (IsPingRow(nRow)) {
        const std::string& strEntry = IsIspRow(nRow) ? plan.strIspEntry : plan.strBezeqEntry;
        bool bUp = true;
        if (plan.bDial) {
            run.events.DialStarted(strEntry);
            bUp = CDialUp(run.control, run.waiter).ConnectEntry(strEntry);
            run.events.DialEnded(bUp);
        }
        if (!bUp) {
            m = run.bAbort.load()
                    ? Unrun(nRow, strSection, EMeasurementStatus::Cancelled,
                            "Cancelled while dialling \"" + strEntry + "\"")
                    : Unrun(nRow, strSection, EMeasurementStatus::Error,
                            "The dial-up connection \"" + strEntry + "\" could not be brought up");
        } else {
            m.nRow = nRow;
            // The wait for each reply ends with the measurement's own flag too.
            run.pinger.SetAbortFlag(&bMeasureAbort);
            m.ping = MeasurePing(plan.config, strSection, plan.nPingCount, plan.nPingTimeoutMs,
                                 run.pinger, &bMeasureAbort);
            run.pinger.SetAbortFlag(&run.bAbort);
            tooLong();
            run.strResults += FormatPingLines(m.ping);
        }
    } else {
        m.nRow = nRow;
        m.bPing = false;
        m.download = MeasureDownload(plan.config, strSection, plan.strTempPath, run.events,
                                     bMeasureAbort, &run.events);
        tooLong();
        // The user cancelled: even a transfer whose last byte had just arrived is no result.
        if (m.download.status == EMeasurementStatus::Ok && run.bAbort.load())
            EndUnmeasured(m.download, EMeasurementStatus::Cancelled, "Cancelled");
        // The transfer's own text for a refusal says less than why it came.
        const std::string strRefusal = run.events.TakeRefusal();
        if (m.download.status == EMeasurementStatus::Error && !strRefusal.empty())
            m.download.strError = strRefusal;
        run.strResults += FormatDownloadLine(m.download);
    }
    return m;
}

} // namespace

bool CRunReport::AllOk() const
{
    for (const CRunMeasurement& m : measurements)
        if (m.Status() != EMeasurementStatus::Ok)
            return false;
    return true;
}

void LinkIdleLatency(CRunMeasurement& m, const std::vector<CRunMeasurement>& earlier)
{
    if (m.bPing)
        return;
    for (const CRunMeasurement& ping : earlier)
        if (ping.bPing && ping.Status() == EMeasurementStatus::Ok && ping.Section() == m.Section())
            m.download.optIdleRttMs = ping.ping.AverageMs();
}

CRunReport RunMeasurements(const CRunPlan& plan, IPinger& pinger, IDialUpControl& control,
                           IWaiter& waiter, IRunEvents& events, const std::atomic<bool>& bAbort)
{
    CRunReport report;
    report.started = QDateTime::currentDateTime();
    const CRunParts parts{pinger, control, waiter, events, bAbort, report.strResults};
    std::string strEnded; // why the rows left are not run
    for (int nRow = 0; nRow < ROW_COUNT; ++nRow) {
        if (!plan.HasRow(nRow)) {
            if (strEnded.empty() && !bAbort.load())
                events.RowPassed(nRow);
            continue;
        }
        const std::string strSection = IsIspRow(nRow) ? plan.strIspSection : plan.strBezeqSection;
        if (!strEnded.empty()) {
            report.measurements.push_back(
                Unrun(nRow, strSection, EMeasurementStatus::Skipped, strEnded));
            events.RowFinished(report.measurements.back(), false);
            continue;
        }
        CRunMeasurement m;
        const bool bStarted = !bAbort.load();
        if (!bStarted) {
            m = Unrun(nRow, strSection, EMeasurementStatus::Cancelled, "Cancelled");
        } else {
            events.RowStarted(nRow);
            m = MeasureRow(plan, nRow, strSection, parts);
            // The idle latency a download's loaded one is compared with: the run's own ping of
            // the same section, made just before.
            LinkIdleLatency(m, report.measurements);
        }
        switch (m.Status()) {
        case EMeasurementStatus::Ok:
            break;
        case EMeasurementStatus::Cancelled:
            strEnded = "Not run: the run was cancelled";
            break;
        default:
            if (!plan.bKeepGoing)
                strEnded = std::string("Not run: ") + RowName(nRow) + " failed";
            break;
        }
        report.measurements.push_back(std::move(m));
        events.RowFinished(report.measurements.back(), bStarted);
    }
    report.finished = QDateTime::currentDateTime();
    return report;
}

bool AppendRunToLog(const std::string& strLogPath, const std::string& strResults,
                    std::string& strError)
{
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    return AppendLogBlock(strLogPath, FormatLogDateLine(localTime), strResults, strError);
}
