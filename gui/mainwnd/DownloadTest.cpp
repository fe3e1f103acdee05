// The download test of a section: its transfer in the transfer dialog, its line added to the
// run's results.
#include "core/measure/DownloadMeasurement.h"
#include "core/output/ResultLines.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/transfer/FTPTransferDlg.h"
#include "gui/transfer/HttpDownloadDlg.h"

namespace {

// Runs the dialog and tells how its transfer ended: only a completed one is a result, and a
// run the user cancelled is cancelled even when its last byte had just arrived.
CTransferResult RunDialog(CTransferDlgBase& dlg)
{
    const int nResult = dlg.DoModal();
    CTransferResult result = dlg.Result();
    result.outcome = nResult == IDOK   ? ETransferOutcome::Completed
                     : dlg.Cancelled() ? ETransferOutcome::Cancelled
                                       : ETransferOutcome::Failed;
    return result;
}

} // namespace

bool CQordalDlg::RunDownloadTest(const char* pszSectionName)
{
    const std::string strTempFile = m_paths.strTemp;
    CDownloadPlan plan;
    std::string strError;
    if (!PlanDownload(m_config, pszSectionName, strTempFile, plan, strError))
        return false;

    CTransferResult result;
    if (plan.kind == CDownloadPlan::EKind::Http) {
        CHttpDownloadDlg dlg;
        static_cast<CHttpDownloadSettings&>(dlg) = plan.http;
        result = RunDialog(dlg);
    } else {
        CFTPTransferDlg dlg;
        static_cast<CFtpTransferSettings&>(dlg) = plan.ftp;
        result = RunDialog(dlg);
    }

    const CDownloadRecord record = MakeDownloadRecord(pszSectionName, plan, result);
    m_strResults += FormatDownloadLine(record);
    m_bStepCancelled = record.status == EMeasurementStatus::Cancelled;
    return record.status == EMeasurementStatus::Ok;
}
