#pragma once

#include "core/measure/MeasurementRecord.h"
#include "core/measure/SectionRoute.h"
#include "core/transfer/TransferResult.h"
#include "core/transfer/ftp/FtpTransfer.h"
#include "core/transfer/http/HttpDownload.h"

#include <atomic>
#include <string>

class CIspConfig;
class ITransferEvents;

// A download test's transfer, as a section of the configuration describes it: the section's
// test file fetched into a nameless file in the temporary file's folder (the temporary file's
// path only names it in messages; whatever has that name is never touched), with the section's
// credentials, and FTP in passive mode.
struct CDownloadPlan
{
    enum class EKind { Http, Ftp };
    EKind kind = EKind::Http;
    // What the result line names: the URL, and for FTP the remote file after the host.
    std::string strFile;
    CHttpDownloadSettings http;
    CFtpTransferSettings ftp;
    CSectionRoute route;
    // The section's Server, pinged while the body moves; empty: none (no Server, LoadedPing=0).
    std::string strLoadedPingHost;
    // The seconds the measurement goes on, fetching the file again as needed; 0: the one file.
    int nDurationSeconds = 0;
    // The connections the body is fetched over, each bringing its own part of the file.
    int nStreams = 1;
};

// The longest Duration: an hour.
constexpr int DURATION_MAX = 3600;
// The most Streams.
constexpr int STREAMS_MAX = 16;

// False, with the reason in strError (naming the section and key), when the section has no
// Download value, it begins with none of "http://", "https://" and "ftp://" (any case), or an
// FTP one names no file (no path in the URL, no Filename).
bool PlanDownload(const CIspConfig& config, const std::string& strSection,
                  const std::string& strTempFile, CDownloadPlan& plan, std::string& strError);

// The record of a planned transfer that ran, however it ended.
CDownloadRecord MakeDownloadRecord(const std::string& strSection, const CDownloadPlan& plan,
                                   const CTransferResult& result);

// The stages of a download test beyond its transfer's own events, for an owner that shows the
// transfer in a window of its own: called on the thread the test runs on.
class IDownloadStages
{
public:
    virtual ~IDownloadStages() = default;
    // The transfer is prepared and starts now: the file line it shows and the name of the file
    // its progress caption gives.
    virtual void TransferStarting(const CDownloadPlan& plan, const std::string& strFileLine,
                                  const std::string& strFileName) = 0;
    // The transfer is over, or could not start (then nothing came before).
    virtual void TransferEnded(const CTransferResult& result) = 0;
};

// A whole download test without a window, on this thread: the plan, the transfer reporting to
// events (its abort flag bAbort), its stages to pStages when given, and while its body moves
// the echo requests of a CLoadedPinger to the section's Server. A record whose section names no
// file to fetch did not run.
CDownloadRecord MeasureDownload(const CIspConfig& config, const std::string& strSection,
                                const std::string& strTempFile, ITransferEvents& events,
                                const std::atomic<bool>& bAbort,
                                IDownloadStages* pStages = nullptr);
