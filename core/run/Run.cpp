#include "core/run/Run.h"

#include "core/measure/DialUp.h"
#include "core/measure/DownloadMeasurement.h"
#include "core/measure/PingMeasurement.h"
#include "core/output/ResultLines.h"
#include "core/run/RunPlan.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// How long one echo request waits for its reply, as in the window.
constexpr DWORD PING_TIMEOUT = 5000;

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

// A measurement the deadline ended: an error, whatever it had measured by then.
void MarkTooLong(CRunMeasurement& m, int nSeconds)
{
    const std::string strError = "took longer than " + std::to_string(nSeconds) + " s";
    if (m.bPing) {
        m.ping.status = EMeasurementStatus::Error;
        m.ping.strError = strError;
    } else {
        const std::string strSection = m.download.strSection;
        const std::string strFile = m.download.strFile;
        m.download = CDownloadRecord();
        m.download.strSection = strSection;
        m.download.strFile = strFile;
        m.download.bRan = true;
        m.download.strError = strError;
    }
}

} // namespace

bool CRunReport::AllOk() const
{
    for (const CRunMeasurement& m : measurements)
        if (m.Status() != EMeasurementStatus::Ok)
            return false;
    return true;
}

CRunReport RunMeasurements(const CRunPlan& plan, IPinger& pinger, IDialUpControl& control,
                           IWaiter& waiter, IRunEvents& events, const std::atomic<bool>& bAbort)
{
    CRunReport report;
    report.started = QDateTime::currentDateTime();
    std::string strEnded; // why the rows left are not run
    for (int nRow = 0; nRow < ROW_COUNT; ++nRow) {
        if (!plan.HasRow(nRow))
            continue;
        const std::string strSection = IsIspRow(nRow) ? plan.strIspSection : plan.strBezeqSection;
        if (!strEnded.empty()) {
            report.measurements.push_back(
                Unrun(nRow, strSection, EMeasurementStatus::Skipped, strEnded));
            continue;
        }
        CRunMeasurement m;
        std::optional<CMeasurementDeadline> deadline;
        if (plan.nMaxSeconds > 0)
            deadline.emplace(bAbort, plan.nMaxSeconds);
        const std::atomic<bool>& bMeasureAbort = deadline ? deadline->Flag() : bAbort;
        const auto tooLong = [&] {
            if (deadline && deadline->Expired())
                MarkTooLong(m, plan.nMaxSeconds);
        };
        if (bAbort.load()) {
            m = Unrun(nRow, strSection, EMeasurementStatus::Cancelled, "Cancelled");
        } else if (IsPingRow(nRow)) {
            const std::string& strEntry = IsIspRow(nRow) ? plan.strIspEntry : plan.strBezeqEntry;
            if (plan.bDial && !CDialUp(control, waiter).ConnectEntry(strEntry)) {
                m = bAbort.load() ? Unrun(nRow, strSection, EMeasurementStatus::Cancelled,
                                          "Cancelled while dialling \"" + strEntry + "\"")
                                  : Unrun(nRow, strSection, EMeasurementStatus::Error,
                                          "The dial-up connection \"" + strEntry +
                                              "\" could not be brought up");
            } else {
                m.nRow = nRow;
                // The wait for each reply ends with the measurement's own flag too.
                pinger.SetAbortFlag(&bMeasureAbort);
                m.ping = MeasurePing(plan.config, strSection, plan.nPingCount, PING_TIMEOUT, pinger,
                                     &bMeasureAbort);
                pinger.SetAbortFlag(&bAbort);
                tooLong();
                report.strResults += FormatPingLines(m.ping);
            }
        } else {
            m.nRow = nRow;
            m.bPing = false;
            m.download =
                MeasureDownload(plan.config, strSection, plan.strTempPath, events, bMeasureAbort);
            tooLong();
            // The transfer's own text for a refusal says less than why it came.
            const std::string strRefusal = events.TakeRefusal();
            if (m.download.status == EMeasurementStatus::Error && !strRefusal.empty())
                m.download.strError = strRefusal;
            report.strResults += FormatDownloadLine(m.download);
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
    }
    report.finished = QDateTime::currentDateTime();
    return report;
}
