/*
 * Runs the plan's measurements one row after another and collects them into a report.
 * RunMeasurements walks the rows in order and takes only those whose bit is set in the plan. For a
 * ping row it dials first when the plan asks. Each chosen row gets exactly one entry, measured or
 * made by Unrun. Each measured row's text is appended to the report's results.
 */
#include "cli/TestRun.h"

#include "cli/RunPlan.h"
#include "cli/TerminalEvents.h"
#include "engine/DialUp.h"
#include "engine/DownloadMeasurement.h"
#include "engine/PingMeasurement.h"
#include "engine/ResultLines.h"

namespace {

// How long one echo request waits for its reply, as in the window.
constexpr DWORD PING_TIMEOUT = 5000;

// Builds the entry of a row that was not measured. Both records get the same section, status and
// error, so either one reads the same.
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

} // namespace

// An empty report is all Ok; a skipped or cancelled row is not.
bool CRunReport::AllOk() const
{
    for (const CRunMeasurement& m : measurements)
        if (m.Status() != EMeasurementStatus::Ok)
            return false;
    return true;
}

CRunReport RunMeasurements(const CRunPlan& plan, IPinger& pinger, IDialUpControl& control,
                           IWaiter& waiter, CTerminalEvents& events,
                           const std::atomic<bool>& bAbort)
{
    CRunReport report;
    report.started = QDateTime::currentDateTime();
    std::string strEnded; // why the rows left are not run
    for (int nRow = 0; nRow < ROW_COUNT; ++nRow) {
        if (!plan.HasRow(nRow))
            continue;
        const std::string strSection = IsIspRow(nRow) ? plan.strIspSection : plan.strBezeqSection;
        // Once a row has ended the run, each later chosen row is recorded as Skipped with that
        // reason, and nothing more is dialled or measured.
        if (!strEnded.empty()) {
            report.measurements.push_back(
                Unrun(nRow, strSection, EMeasurementStatus::Skipped, strEnded));
            continue;
        }
        CRunMeasurement m;
        // The abort flag is read before each row, so a cancel keeps the next row from starting.
        if (bAbort.load()) {
            m = Unrun(nRow, strSection, EMeasurementStatus::Cancelled, "Cancelled");
        } else if (IsPingRow(nRow)) {
            const std::string& strEntry = IsIspRow(nRow) ? plan.strIspEntry : plan.strBezeqEntry;
            if (plan.bDial && !CDialUp(control, waiter).ConnectEntry(strEntry)) {
                // A failed dial with the flag now set counts as a cancel, not a broken connection.
                m = bAbort.load() ? Unrun(nRow, strSection, EMeasurementStatus::Cancelled,
                                          "Cancelled while dialling \"" + strEntry + "\"")
                                  : Unrun(nRow, strSection, EMeasurementStatus::Error,
                                          "The dial-up connection \"" + strEntry +
                                              "\" could not be brought up");
            } else {
                m.nRow = nRow;
                m.ping = MeasurePing(plan.config, strSection, plan.nPingCount, PING_TIMEOUT, pinger,
                                     &bAbort);
                report.strResults += FormatPingLines(m.ping);
            }
        } else {
            m.nRow = nRow;
            m.bPing = false;
            m.download = MeasureDownload(plan.config, strSection, plan.strTempPath, events, bAbort);
            // The transfer's own text for a refusal says less than why it came.
            const std::string strRefusal = events.TakeRefusal();
            // The refusal is taken after every download, so this transfer's refusal never lands on
            // a later one.
            if (m.download.status == EMeasurementStatus::Error && !strRefusal.empty())
                m.download.strError = strRefusal;
            report.strResults += FormatDownloadLine(m.download);
        }
        // A cancel ends the run even with keep-going, and any other failure ends it only without
        // keep-going. Example: rows 0, 1 and 3 are chosen and row 1 fails; row 3 is then Skipped
        // with "Not run: " and row 1's name.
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
