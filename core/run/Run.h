#pragma once

#include "core/measure/DownloadMeasurement.h"
#include "core/measure/MeasurementRecord.h"
#include "core/transfer/TransferEvents.h"

#include <QDateTime>
#include <atomic>
#include <string>
#include <vector>

struct CRunPlan;
class IDialUpControl;
class IPinger;
class IWaiter;

// One row of a run and how it went: a ping or a download record.
struct CRunMeasurement
{
    int nRow = 0;
    bool bPing = true;
    CPingRecord ping;
    CDownloadRecord download;

    EMeasurementStatus Status() const { return bPing ? ping.status : download.status; }
    const std::string& Section() const { return bPing ? ping.strSection : download.strSection; }
    const std::string& Error() const { return bPing ? ping.strError : download.strError; }
};

// What a run tells whoever runs it, on the run's own thread: its rows as they go, and its
// transfers' events and stages (with the questions a download may ask, which wait for their
// answer). Only what the owner shows needs overriding.
class IRunEvents : public ITransferEvents, public IDownloadStages
{
public:
    // A row of the plan begins (before its dial).
    virtual void RowStarted(int /*nRow*/) {}
    // A row the plan leaves out, passed while the run goes on.
    virtual void RowPassed(int /*nRow*/) {}
    // A target's connection is being brought up before its ping (strEntry), and is up or not.
    virtual void DialStarted(const std::string& /*strEntry*/) {}
    virtual void DialEnded(bool /*bUp*/) {}
    // A row of the plan is over; bStarted false for one never begun (skipped, or cancelled before
    // it began).
    virtual void RowFinished(const CRunMeasurement& /*m*/, bool /*bStarted*/) {}
    void TransferStarting(const CDownloadPlan&, const std::string&, const std::string&) override {}
    void TransferEnded(const CTransferResult&) override {}
    // Why the last transfer was refused for want of credentials (once; empty when it was not),
    // which says more than the transfer's own text.
    virtual std::string TakeRefusal() { return {}; }
};

struct CRunReport
{
    QDateTime started;
    QDateTime finished;
    // One per row of the plan, in the order run.
    std::vector<CRunMeasurement> measurements;
    // The results text, as the window gathers it for the log.
    std::string strResults;

    bool AllOk() const;
};

// A download's idle latency, which its loaded one is compared with: the average of the run's
// own ping of the same section among the measurements made before it.
void LinkIdleLatency(CRunMeasurement& m, const std::vector<CRunMeasurement>& earlier);

// The plan's rows in order, as the window's run takes them: with dialling on, a target's ping
// row first brings its connection up; the first measurement (or dial) that fails or is
// cancelled ends the run, and the rows after it are skipped (with bKeepGoing in the plan, only a
// cancel does). A raised bAbort cancels what is under way at once; a measurement that takes
// longer than the plan's nMaxSeconds ends as an error, "took longer than N s"; a download that
// completed while bAbort went up is a cancelled one. Start and the command line both run this,
// each on a thread of its choosing.
CRunReport RunMeasurements(const CRunPlan& plan, IPinger& pinger, IDialUpControl& control,
                           IWaiter& waiter, IRunEvents& events, const std::atomic<bool>& bAbort);

// Appends the run's results to the log at strLogPath as a block under the local date and time;
// false with the reason in strError when the log cannot take it.
bool AppendRunToLog(const std::string& strLogPath, const std::string& strResults,
                    std::string& strError);
