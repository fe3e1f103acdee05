#pragma once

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

// One row of a command-line run and how it went: a ping or a download record.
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

// A run's transfer events, and why the last transfer was refused for want of credentials
// (once; empty when it was not), which says more than the transfer's own text.
class IRunEvents : public ITransferEvents
{
public:
    virtual std::string TakeRefusal() = 0;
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

// The plan's rows in order, as the window's run takes them: with dialling on, a target's ping
// row first brings its connection up; the first measurement (or dial) that fails or is
// cancelled ends the run, and the rows after it are skipped (with bKeepGoing in the plan, only a
// cancel does). A raised bAbort cancels what is under way at once; a measurement that takes
// longer than the plan's nMaxSeconds ends as an error, "took longer than N s".
CRunReport RunMeasurements(const CRunPlan& plan, IPinger& pinger, IDialUpControl& control,
                           IWaiter& waiter, IRunEvents& events, const std::atomic<bool>& bAbort);
