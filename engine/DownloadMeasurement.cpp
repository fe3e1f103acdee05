/*
 * Measures a download without a window: PlanDownload turns a section's configuration values into
 * an HTTP or FTP transfer plan, MeasureDownload runs the planned transfer with the caller's events
 * and abort flag, and MakeDownloadRecord turns the transfer's result into the record. A plan that
 * cannot be made gives a record holding only the section and the error, and no transfer starts.
 */
#include "engine/DownloadMeasurement.h"

#include "engine/DownloadTarget.h"
#include "mainwnd/IspConfig.h"

bool PlanDownload(const CIspConfig& config, const std::string& strSection,
                  const std::string& strTempFile, CDownloadPlan& plan, std::string& strError)
{
    std::string strDownload;
    // Only the Download value is required; without it there is nothing to fetch.
    if (!config.FindIspValue(strSection, ISP_KEY_DOWNLOAD, strDownload)) {
        strError = "The section \"" + strSection + "\" has no Download value";
        return false;
    }
    std::string strUserName;
    std::string strPassword;
    // Credentials are optional, so these lookups' results are not checked.
    config.FindIspValue(strSection, ISP_KEY_USERNAME, strUserName);
    config.FindIspValue(strSection, ISP_KEY_PASSWORD, strPassword);

    // strFile is what the record names: the URL itself, and for FTP the remote file appended.
    plan.strFile = strDownload;
    if (HasScheme(strDownload, "HTTP://")) {
        plan.kind = CDownloadPlan::EKind::Http;
        CHttpDownloadSettings& http = plan.http;
        http.m_strUrl = strDownload;
        http.m_strLocalFile = strTempFile;
        http.m_bPrivateFile = true;
        http.m_strUserName = strUserName;
        http.m_strPassword = strPassword;
        http.m_bPromptOverwrite = false;
        return true;
    }
    if (HasScheme(strDownload, "FTP://")) {
        plan.kind = CDownloadPlan::EKind::Ftp;
        CFtpTransferSettings& ftp = plan.ftp;
        // The six characters of the scheme are dropped; what follows goes to SplitFtpServer for
        // the server and port.
        SplitFtpServer(strDownload.substr(6), ftp.m_strServer, ftp.m_nPort);
        config.FindIspValue(strSection, ISP_KEY_FILENAME, ftp.m_strRemoteFile);
        ftp.m_strLocalFile = strTempFile;
        ftp.m_bPrivateFile = true;
        ftp.m_strUserName = strUserName;
        ftp.m_strPassword = strPassword;
        ftp.m_bPromptOverwrite = false;
        ftp.m_bPassive = true;
        // The remote file name is appended as it stands, with no separator added, so the value
        // must end where the name should begin.
        plan.strFile += ftp.m_strRemoteFile;
        return true;
    }
    strError = "The Download value \"" + strDownload + "\" is neither an http:// nor an ftp:// URL";
    return false;
}

CDownloadRecord MakeDownloadRecord(const std::string& strSection, const CDownloadPlan& plan,
                                   const CTransferResult& result)
{
    CDownloadRecord record;
    record.strSection = strSection;
    record.strFile = plan.strFile;
    record.bRan = true;
    // Only a completed transfer copies its byte count, time and rate; a cancel or failure keeps
    // just a status and a reason.
    switch (result.outcome) {
    case ETransferOutcome::Completed:
        record.status = EMeasurementStatus::Ok;
        record.nBytes = result.nBytes;
        record.nMicroseconds = result.nMicroseconds;
        record.dblRate = result.dblRate;
        break;
    case ETransferOutcome::Cancelled:
        record.status = EMeasurementStatus::Cancelled;
        record.strError = "Cancelled";
        break;
    case ETransferOutcome::Failed:
        record.status = EMeasurementStatus::Error;
        // An empty error text is replaced so that a failed record always gives a reason.
        record.strError = result.strError.empty() ? "The transfer failed" : result.strError;
        break;
    }
    return record;
}

CDownloadRecord MeasureDownload(const CIspConfig& config, const std::string& strSection,
                                const std::string& strTempFile, ITransferEvents& events,
                                const std::atomic<bool>& bAbort)
{
    CDownloadPlan plan;
    std::string strError;
    // bRan is not set here, so this record keeps the default CDownloadRecord gives it.
    if (!PlanDownload(config, strSection, strTempFile, plan, strError)) {
        CDownloadRecord record;
        record.strSection = strSection;
        record.strError = strError;
        return record;
    }
    CTransferResult result;
    // Result is read even when Prepare fails and the transfer never runs, so a preparation failure
    // reaches the record through the same result.
    const auto run = [&](auto& transfer, auto runTransfer) {
        if (transfer.Prepare())
            (transfer.*runTransfer)();
        result = transfer.Result();
    };
    // PlanDownload succeeds only with Http or Ftp, so every other kind here is the FTP plan.
    if (plan.kind == CDownloadPlan::EKind::Http) {
        CHttpDownload download(plan.http, events, bAbort);
        run(download, &CHttpDownload::Download);
    } else {
        CFtpTransfer transfer(plan.ftp, events, bAbort);
        run(transfer, &CFtpTransfer::Transfer);
    }
    return MakeDownloadRecord(strSection, plan, result);
}
