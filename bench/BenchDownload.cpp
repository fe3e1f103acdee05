// One download through a transfer dialog's worker, offscreen, into a null device
// ($QORDAL_BENCH_SINK, else /dev/null); prints the throughput in bytes per second. Usage:
//   qordal_bench_download http URL BYTES
//   qordal_bench_download ftp HOST PORT PATH BYTES
#include "platform/Internet.h"
#include "platform/UserServices.h"
#include "transfer/ftp/FTPTransferDlg.h"
#include "transfer/http/HttpDownloadDlg.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Nothing may wait for a person here: every question is answered and every message printed.
class CBenchServices : public IUserServices
{
public:
    // The low four bits of the type select the buttons, so a yes/no question is answered yes and
    // any other box with IDOK.
    int MessageBox(QWidget*, const std::string& strText, unsigned nType) override
    {
        std::fprintf(stderr, "message: %s\n", strText.c_str());
        return (nType & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    void MessageBeep(unsigned) override {}
    bool PromptCredentials(QWidget*, const std::string&, bool, std::string&, std::string&) override
    {
        return false;
    }
    bool OpenWithAssociatedProgram(const std::string&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    // This must come before QApplication is made, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBenchServices services;
    SetUserServices(&services);
    // Exits with the same status as a usage error when the network library cannot start.
    if (!InternetStartup())
        return 2;

    // The argument count alone tells the modes apart: four for http, six for ftp.
    const bool bHttp = argc == 4 && std::strcmp(argv[1], "http") == 0;
    const bool bFtp = argc == 6 && std::strcmp(argv[1], "ftp") == 0;
    if (!bHttp && !bFtp) {
        std::fprintf(stderr, "usage: %s http URL BYTES | ftp HOST PORT PATH BYTES\n", argv[0]);
        return 2;
    }
    // The size comes from the caller because the sink keeps nothing to measure. A non-numeric
    // argument gives 0, and so a throughput of 0.
    const double dblBytes = std::atof(argv[argc - 1]);
    const char* pszSink = std::getenv("QORDAL_BENCH_SINK");
    // An empty variable counts as unset.
    const std::string strSink = pszSink && *pszSink ? pszSink : "/dev/null";

    const auto start = std::chrono::steady_clock::now();
    int nResult = IDCANCEL;
    if (bHttp) {
        CHttpDownloadDlg dlg;
        dlg.m_strUrl = argv[2];
        dlg.m_strLocalFile = strSink;
        // The sink already exists, so an overwrite question must not be asked.
        dlg.m_bPromptOverwrite = false;
        dlg.m_nAccessType = 1;
        nResult = dlg.DoModal();
    } else {
        CFTPTransferDlg dlg;
        dlg.m_strServer = argv[2];
        dlg.m_nPort = static_cast<INTERNET_PORT>(std::atoi(argv[3]));
        dlg.m_strRemoteFile = argv[4];
        dlg.m_strLocalFile = strSink;
        dlg.m_bPromptOverwrite = false;
        dlg.m_bPassive = true;
        dlg.m_bUsePreconfig = false;
        nResult = dlg.DoModal();
    }
    // The span covers the whole modal dialog, including its setup and teardown, not only the bytes
    // on the wire.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    InternetCleanup();
    // Only IDOK counts as a finished download. Cancel or failure exits with status 1.
    if (nResult != IDOK) {
        std::fprintf(stderr, "the download failed\n");
        return 1;
    }
    // For example, 10485760 bytes in 2.0 s prints 5242880.
    std::printf("%.0f\n", dblBytes / elapsed.count());
    return 0;
}
