#include "shell/UpdateWorker.h"

#include "mainwnd/QordalDlg.h"
#include "platform/Process.h"
#include "platform/UserServices.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "shell/SignatureDownloadDlg.h"
#include "shell/UpdateSource.h"
#include "transfer/http/HttpDownloadDlg.h"

#include <QEventLoop>
#include <QThread>
#include <functional>
#include <memory>

namespace {

// The update's dialogs block no other window: Start stays usable, so a run's dialog and the
// update's can be open together. exec() makes a dialog without a modality application-modal;
// modal to its window hierarchy, and with no parent, it blocks nothing.
void LeaveOtherWindowsUsable(QDialog& dlg)
{
    dlg.setWindowModality(Qt::WindowModal);
}

// Runs work on a thread of its own while this thread goes on with its events, so the windows
// repaint and take input meanwhile; returns when the work is done.
void RunOffUiThread(std::function<void()> work)
{
    std::unique_ptr<QThread> pThread(QThread::create(std::move(work)));
    QEventLoop loop;
    QObject::connect(pThread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    pThread->start();
    loop.exec();
    pThread->wait();
}

enum class ECheck { Verified, DownloadFailed, NotVerified };

// Why a signature check failed, as the message to the user says it (%1 the file's name).
unsigned ReasonId(CMinisignVerifier::EResult result)
{
    switch (result) {
    case CMinisignVerifier::EResult::Unreadable:
        return IDS_UPDATE_SIGNATURE_UNREADABLE;
    case CMinisignVerifier::EResult::UnknownKey:
        return IDS_UPDATE_UNKNOWN_KEY;
    case CMinisignVerifier::EResult::Mismatch:
        return IDS_UPDATE_SIGNATURE_MISMATCH;
    case CMinisignVerifier::EResult::Verified:
    case CMinisignVerifier::EResult::CheckFailed:
        break;
    }
    return IDS_UPDATE_CHECK_FAILED;
}

// Fetches the signature of strUrl, just downloaded into strPath, and checks the file with it.
// NotVerified comes with the reason in strReason; a program must also name a version no older
// than this one.
ECheck FetchAndCheck(const CUpdateSource& source, const std::string& strPath,
                     const std::string& strUrl, const std::string& strName, bool bProgram,
                     std::string& strReason)
{
    const std::string strSignaturePath = strPath + ".minisig";
    CSignatureDownloadDlg dlg;
    LeaveOtherWindowsUsable(dlg);
    dlg.m_strLocalFile = strSignaturePath;
    dlg.m_strUrl = CUpdateSource::SignatureUrl(strUrl);
    if (dlg.DoModal() != IDOK) {
        DeleteFile(strSignaturePath);
        if (!dlg.m_bNotFound)
            return ECheck::DownloadFailed;
        strReason = FormatString1(IDS_UPDATE_SIGNATURE_MISSING, strName);
        return ECheck::NotVerified;
    }

    // Hashing a program takes long enough to freeze the window.
    std::string strComment;
    CMinisignVerifier::EResult result = CMinisignVerifier::EResult::CheckFailed;
    RunOffUiThread(
        [&] { result = source.Verifier().VerifyFile(strPath, strSignaturePath, strComment); });
    DeleteFile(strSignaturePath);
    if (result != CMinisignVerifier::EResult::Verified) {
        strReason = FormatString1(ReasonId(result), strName);
        return ECheck::NotVerified;
    }
    if (!bProgram)
        return ECheck::Verified;

    // A program signed long ago, with faults fixed since, must not come back.
    std::string strVersion;
    switch (CUpdateSource::CheckProgramComment(strComment, QORDAL_VERSION_TEXT, strVersion)) {
    case CUpdateSource::EProgramVersion::Accepted:
        return ECheck::Verified;
    case CUpdateSource::EProgramVersion::NotAVersion:
        strReason = FormatString1(IDS_UPDATE_NOT_A_VERSION, strName);
        return ECheck::NotVerified;
    case CUpdateSource::EProgramVersion::Older:
        strReason = FormatString2(IDS_UPDATE_OLDER_VERSION, strName, strVersion);
        return ECheck::NotVerified;
    }
    return ECheck::NotVerified;
}

// Downloads strUrl into strPath and checks its signature. Anything but a verified file is
// deleted; an unverifiable one is told to the user with message nNotVerifiedId.
bool DownloadVerified(CHttpDownloadDlg& dlg, const CUpdateSource& source,
                      const std::string& strPath, const std::string& strUrl,
                      const std::string& strName, bool bProgram, CQordalDlg* pDlg,
                      unsigned nNotVerifiedId)
{
    dlg.m_strLocalFile = strPath;
    dlg.m_strUrl = strUrl;
    // A failure has been reported by the dialog, and a cancel needs no word; what was written
    // is of no use, unverified.
    if (dlg.DoModal() != IDOK) {
        DeleteFile(strPath);
        return false;
    }
    std::string strReason;
    const ECheck check = FetchAndCheck(source, strPath, strUrl, strName, bProgram, strReason);
    if (check == ECheck::Verified)
        return true;
    DeleteFile(strPath);
    if (check == ECheck::NotVerified)
        UserServices().MessageBox(pDlg, FormatString1(nNotVerifiedId, strReason), MB_ICONSTOP);
    return false;
}

bool RunUpdate(CQordalDlg* pDlg, const std::string& strBase, const std::string& strProgram)
{
    const CUpdateSource source;
    const std::string strTemp = strBase + "~in";
    // A leftover of an interrupted update.
    DeleteFile(strTemp);

    CHttpDownloadDlg dlg;
    LeaveOtherWindowsUsable(dlg);
    dlg.m_bPromptOverwrite = false;
    dlg.m_bStrictCertificates = true;
    if (!DownloadVerified(dlg, source, strTemp, source.ConfigUrl(), CUpdateSource::CONFIG_NAME,
                          false, pDlg, IDS_UPDATE_NOT_VERIFIED))
        return false;
    // Copied, never written in place, so the configuration is never seen half-written. A copy
    // that fails leaves the old configuration and does not stop the update.
    CopyFileReplacing(strTemp, strBase + "ini");
    DeleteFile(strTemp);

    // An earlier "new" is replaced without a question.
    const std::string strNew = strBase + "new";
    if (!DownloadVerified(dlg, source, strNew, source.ProgramUrl(), CUpdateSource::ProgramName(),
                          true, pDlg, IDS_UPDATE_PROGRAM_NOT_VERIFIED))
        return false;
    // Only a verified program becomes executable.
    if (!CopyPermissionBits(strProgram, strNew)) {
        DeleteFile(strNew);
        UserServices().MessageBox(pDlg, LoadString(IDS_UPDATE_ERROR), MB_ICONSTOP);
        return false;
    }
    return true;
}

} // namespace

unsigned UpdateWorker(CQordalDlg* pDlg)
{
    const bool bOk = RunUpdate(pDlg, pDlg->m_strBasePath, pDlg->ProgramPath());
    PostMessage(pDlg, WM_UPDATE_DONE, bOk ? 1 : 0, 0);
    return 0;
}
